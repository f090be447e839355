// The texts the user sees, in one language. Every language is an XML table built into the program as a
// resource of type "LANGUAGE" named "UninstallStrings_" + locale ("UninstallStrings_de_DE"). At start-up
// the entry picks one table, from the Locale option or from the user's locale, and loads it into a
// key-to-text map; from then on the map is only read, by both threads, without a lock.
#pragma once

#include <map>
#include <set>
#include <string>

// The locales whose tables the program ships, in name order. resources/languages/languages.rc embeds
// exactly these, and resources/languages/ holds one <locale>.xml for each; a test keeps all three equal.
constexpr const wchar_t* kShippedLanguageLocales[] = {
    L"cs_CZ", L"da_DK", L"de_DE", L"el_GR", L"en_US", L"es_ES", L"es_MX", L"fi_FI",
    L"fr_FR", L"hu_HU", L"it_IT", L"ja_JP", L"ko_KR", L"nl_NL", L"no_NO", L"pl_PL",
    L"pt_BR", L"pt_PT", L"ru_RU", L"sv_SE", L"th_TH", L"zh_CN", L"zh_TW",
};

// The locale to load when no Locale option is given: systemLocale is the user's ("de_AT"), available
// the locales that have a table. Picks the exact table, else one of the same language, else one of the
// same country, else "en_US"; Chinese always gets "zh_TW", and nb_NO gets "no_NO".
std::wstring chooseSystemLanguage(const std::wstring& systemLocale, const std::set<std::wstring>& available);

class UninstallTranslator {
public:
    // The process-wide translator. The entry initialises it once, on the main thread, before the
    // worker thread exists.
    static UninstallTranslator& instance();

    // A translator of its own, for tests; the program uses instance() only.
    UninstallTranslator() = default;
    UninstallTranslator(const UninstallTranslator&) = delete;
    UninstallTranslator& operator=(const UninstallTranslator&) = delete;

    // Lists the tables built into the program and loads one: the requested locale when given (used as
    // written, names compare without regard to case), otherwise the system choice; then English if that
    // fails. If nothing loads, every lookup returns its key. Needs COM on the calling thread.
    void init(const std::wstring& requestedLocale);

    // Makes the locale's table the current one. Asking again for the current language, in any letter
    // case, keeps it without reloading. On failure the current table stays as it was.
    bool setAppLanguage(const std::wstring& locale);

    // Parses the locale's table into the strings. On failure the strings are left untouched.
    bool loadLanguageResource(const std::wstring& locale);

    // The text of a key; the key itself when the loaded table has none.
    std::wstring translate(const std::wstring& key) const;

    // The locale the current table was asked for, as it was written; empty until one loads.
    const std::wstring& currentLanguage() const { return currentLanguage_; }
    // The locales of the tables found by init, language lower-case and country upper-case.
    const std::set<std::wstring>& availableLocales() const { return availableLocales_; }

private:
    void collectAvailableLocales();

    std::wstring currentLanguage_;
    std::map<std::wstring, std::wstring> strings_;
    std::set<std::wstring> availableLocales_;
};

// The text of a key in the program's language: the process-wide translator's lookup.
std::wstring translate(const std::wstring& key);

// Two texts shown as one, with a space between them, as one sentence follows another or a path follows
// // its label. Chinese and Japanese punctuation (the ideographic full stop, the full-width colon) is drawn
// full-width and carries its own space: after it the texts are joined without one, and spaces a table
// leaves after it are dropped, so no wide gap shows. Elsewhere the texts are kept as they are.
std::wstring joinTexts(const std::wstring& first, const std::wstring& second);
