// Drives another process's dialog from outside, the way a user and an accessibility tool do: finds the
// dialog, reads its controls (text, visibility, enabled state, place), clicks with the mouse, types
// keys, and saves what the screen shows of it. Every wait is bounded.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// An upper bound only: waits end as soon as what they wait for is there. Long, because the first
// window of a new Wine prefix, or of a busy machine, may take many seconds (loading the CJK fonts).
constexpr DWORD kDialogWaitMs = 60000;

// The first visible dialog window (class "#32770") of the process; null when none appears in time,
// after saying on the test's output which process it waited for and how long.
HWND waitForDialog(DWORD processId, DWORD timeoutMs = kDialogWaitMs);
// Every top-level window of the process that is visible now.
std::vector<HWND> visibleWindowsOf(DWORD processId);

struct ControlState {
    bool exists = false;
    std::wstring text;
    bool visible = false;
    bool enabled = false;
    RECT rect = {};  // in the dialog's client coordinates
    LONG style = 0;
    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }
};

std::wstring windowText(HWND window);
ControlState readControl(HWND dialog, int id);
RECT clientRectOf(HWND window);
// The control that has the keyboard focus, as the dialog's thread sees it; 0 when none.
int focusedControlId(HWND dialog);
std::vector<std::wstring> listBoxLines(HWND dialog, int id);

// Polls until the condition holds; false when it did not within the time, after saying on the test's
// output where the wait was (the caller's file and line) and how long it lasted.
#if defined(__GNUC__) || defined(_MSC_VER)
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kDialogWaitMs,
               const char* callerFile = __builtin_FILE(), int callerLine = __builtin_LINE());
#else
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kDialogWaitMs,
               const char* callerFile = "", int callerLine = 0);
#endif
// Waits until the dialog's thread has handled everything sent and posted to it so far, painting too.
void settle(HWND dialog);

// A left click in the middle of the control, through the system's input queue.
bool clickControl(HWND dialog, int id);
// A key pressed and released (for example VK_TAB, VK_RETURN, VK_ESCAPE) in the foreground window.
bool pressKey(HWND dialog, WORD virtualKey);
// The key pressed with Alt held (VK_F4: what closes a window from the keyboard), the same way.
bool pressAltKey(HWND dialog, WORD virtualKey);

// build/<preset>/artifacts, made on demand.
std::wstring artifactsFolder();
// Saves the window, frame included, as the screen shows it: a 24-bit BMP at artifactsFolder()\name.
bool saveScreenshot(HWND window, const std::wstring& name);

}  // namespace testing_support

namespace testing_support {

// True when the tests run under Wine, where a few settings of the display live in the registry.
bool runningUnderWine();

// A registry value set for the life of the object, then restored (or removed if there was none).
// view: 0, or KEY_WOW64_64KEY / KEY_WOW64_32KEY for one view of HKLM\Software.
class UserSettingOverride {
public:
    UserSettingOverride(const std::wstring& key, const std::wstring& name, DWORD type, const void* data, DWORD size,
                        HKEY root = HKEY_CURRENT_USER, REGSAM view = 0);
    ~UserSettingOverride();
    UserSettingOverride(const UserSettingOverride&) = delete;
    UserSettingOverride& operator=(const UserSettingOverride&) = delete;

private:
    HKEY key() const;

    HKEY root_;
    REGSAM view_;
    std::wstring key_;
    std::wstring name_;
    bool hadValue_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> previous_;
};

// Under Wine on a bare X server there is no window manager to draw frames: this makes Wine draw the
// captions and borders itself (HKCU\Software\Wine\X11 Driver, Managed = N) for processes started
// while it lives, so screenshots show windows as a user sees them. Nothing on Windows.
class WineDrawnFrames {
public:
    WineDrawnFrames();

private:
    std::unique_ptr<UserSettingOverride> setting_;
};

// The screen's DPI for processes started while it lives, under Wine (HKCU\Control Panel\Desktop,
// LogPixels, read by each process at start-up). Nothing on Windows, where it needs a new logon.
class WineScreenDpi {
public:
    explicit WineScreenDpi(DWORD dpi);

private:
    std::unique_ptr<UserSettingOverride> setting_;
};

// Under Wine, links the dialog font (Tahoma) to a font of the system that has the language's script
// (Chinese, Japanese and Korean, Greek, or Thai), as Windows links its own (HKLM\...\FontLink\SystemLink),
// for processes started while it lives. Wine links them only in a prefix made for such a locale.
// Nothing on Windows.
class WineFontLinks {
public:
    explicit WineFontLinks(const std::wstring& locale);
    ~WineFontLinks();

private:
    // Restored last-made first: where both views share the key, the second override saved the first's
    // value as "previous", so restoring in making order would put the link back.
    std::vector<std::unique_ptr<UserSettingOverride>> settings_;
};

}  // namespace testing_support
