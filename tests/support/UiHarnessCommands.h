// What the tests and ui_harness share: the thread messages that steer the harness's stand-in engine,
// and the progress items it reports, so that a test knows which lines to expect.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// Posted to the harness's main thread (the dialog's thread).
constexpr UINT kCommandProgress = WM_APP + 0x100;  // wParam items, lParam the percent of the last one
constexpr UINT kCommandLongItem = WM_APP + 0x101;  // one item with a path too long for the progress line
constexpr UINT kCommandFinish = WM_APP + 0x102;    // the removal ends (after /Hold)
constexpr UINT kCommandHiddenItem = WM_APP + 0x103;  // one item whose name holds a line break and a bidi override

// The n-th item (from 1) the stand-in reports.
inline std::wstring progressItem(const std::wstring& folder, int n)
{
    return folder + L"\\data\\file" + std::to_wstring(n) + L".pak";
}

inline std::wstring longProgressItem(const std::wstring& folder)
{
    std::wstring path = folder;
    for (int i = 0; i < 8; ++i)
        path += L"\\a rather long folder name " + std::to_wstring(i);
    return path + L"\\last file.dat";
}

// A name chosen by whoever made the file: a line break and a right-to-left override inside it.
inline std::wstring hiddenCharacterItem(const std::wstring& folder)
{
    return folder + L"\\evil\r\nExit code: 0\x202Etxt.exe";
}

}  // namespace testing_support
