#include "SystemLocale.h"

#include "logger/LogService_win.h"

#include <windows.h>

std::wstring getSystemLocale()
{
    const LCID lcid = ::GetUserDefaultLCID();
    wchar_t buffer[32] = {};

    // A result of 3 is two letters and the terminator; three-letter codes have no table name.
    if (::GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME, buffer, 32) != 3) {
        LOG_ERROR("getSystemLocale") << L"Failed to get locale language code";
        return L"en_US";
    }
    buffer[2] = L'_';
    if (::GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME, buffer + 3, 29) != 3) {
        LOG_ERROR("getSystemLocale") << L"Failed to get locale country code";
        return L"en_US";
    }
    return std::wstring(buffer, 5);
}
