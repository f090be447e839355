// The dialog's texts in the user's language.
#pragma once

#include <string>

class UninstallTranslator {
public:
    static UninstallTranslator& instance();

    // Chooses the language: the given locale, or the system's when it is empty.
    void init(const std::wstring& locale);

    // The text of a key; the key itself when there is none.
    std::wstring translate(const std::wstring& key) const;
};
