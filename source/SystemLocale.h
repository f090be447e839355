// The user's Windows locale as the language tables name theirs: language and country joined by an
// underscore, for example "de_AT".
#pragma once

#include <string>

// The user's default locale, two-letter language and two-letter country. A locale whose language or
// country has no two-letter code gives "en_US", and the failure is logged.
std::wstring getSystemLocale();
