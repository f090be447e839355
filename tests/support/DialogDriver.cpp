/*
 * Drives another process's dialog the way a user would, and reads back what it shows. Windows are
 * found by enumerating the top-level windows of a process id. Controls are read through GetDlgItem
 * and messages sent with a timeout, so a hung target cannot block a test. Input is synthesized
 * with SendInput only after the dialog is confirmed to be in the foreground. Waits are polls
 * through waitUntil, and settle gives the dialog's thread time to handle and paint. The second
 * part detects Wine and overrides registry values for an object's lifetime, putting back the
 * earlier value or removing it on destruction.
 */
#include "DialogDriver.h"

#include "TestSupport.h"

#include <cstdio>

namespace testing_support {

namespace {

struct WindowSearch {
    // The process to match and the windows matched so far, handed to the callback through
    // EnumWindows' LPARAM.
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK collectVisibleWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    // Only visible top-level windows of that process are kept; returning TRUE lets the enumeration
    // go on over every window.
    if (process == search->processId && ::IsWindowVisible(window))
        search->found.push_back(window);
    return TRUE;
}

bool isDialogClass(HWND window)
{
    wchar_t className[32] = {};
    ::GetClassNameW(window, className, 32);
    // "#32770" is the class name the system gives dialog boxes.
    return std::wstring(className) == L"#32770";
}

void sendInputs(INPUT* inputs, UINT count)
{
    ::SendInput(count, inputs, sizeof(INPUT));
}

bool bringToFront(HWND dialog)
{
    ::SetForegroundWindow(dialog);
    // SetForegroundWindow can be refused, so success is judged only by the dialog actually
    // becoming the foreground window within kDialogWaitMs.
    return waitUntil([dialog] { return ::GetForegroundWindow() == dialog; }, kDialogWaitMs, __FILE__, __LINE__);
}

}  // namespace

std::vector<HWND> visibleWindowsOf(DWORD processId)
{
    WindowSearch search{processId, {}};
    ::EnumWindows(collectVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForDialog(DWORD processId, DWORD timeoutMs)
{
    HWND dialog = nullptr;
    waitUntil(
        [&] {
            // Each poll keeps the last dialog found in enumeration order; once dialog is set, the
            // wait ends.
            for (HWND window : visibleWindowsOf(processId))
                if (isDialogClass(window))
                    dialog = window;
            return dialog != nullptr;
        },
        timeoutMs, __FILE__, __LINE__);
    if (!dialog)
        std::fprintf(stderr, "Waited %lu ms for a visible dialog window of process %lu; none appeared.\n",
                     static_cast<unsigned long>(timeoutMs), static_cast<unsigned long>(processId));
    // A window just shown may not take input yet (a click then is lost): let it finish showing.
    if (dialog)
        settle(dialog);
    return dialog;
}

std::wstring windowText(HWND window)
{
    DWORD_PTR length = 0;
    // Five seconds at most, and SMTO_ABORTIFHUNG; a failed or hung call gives empty text.
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return std::wstring();
    // One extra character for the terminator WM_GETTEXT writes; copied does not count it, so the
    // resize drops it.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG,
                          5000, &copied);
    text.resize(copied);
    return text;
}

RECT clientRectOf(HWND window)
{
    RECT rect = {};
    ::GetClientRect(window, &rect);
    return rect;
}

ControlState readControl(HWND dialog, int id)
{
    ControlState state;
    const HWND control = ::GetDlgItem(dialog, id);
    if (!control)
        return state;
    state.exists = true;
    state.text = windowText(control);
    state.visible = ::IsWindowVisible(control) != FALSE;
    state.enabled = ::IsWindowEnabled(control) != FALSE;
    ::GetWindowRect(control, &state.rect);
    ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&state.rect), 2);
    state.style = ::GetWindowLongW(control, GWL_STYLE);
    return state;
}

int focusedControlId(HWND dialog)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    // GetFocus only sees the calling thread, so the focus is read from the dialog's own GUI
    // thread; the result is 0 when there is no focus or the call fails.
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info) || !info.hwndFocus)
        return 0;
    return ::GetDlgCtrlID(info.hwndFocus);
}

std::vector<std::wstring> listBoxLines(HWND dialog, int id)
{
    std::vector<std::wstring> lines;
    const HWND list = ::GetDlgItem(dialog, id);
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        // A negative length (LB_ERR) is clamped to 0, giving an empty line.
        std::wstring line(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&line[0]));
        line.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        lines.push_back(line);
    }
    return lines;
}

bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs, const char* callerFile, int callerLine)
{
    // GetTickCount64 does not wrap, so comparing against the deadline holds however long the
    // machine has run.
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        // The condition is checked before the clock, so one that already holds returns at once,
        // even with a zero timeout. Otherwise it is polled every 20 ms, with a last check before
        // the timeout is reported along with the caller's file and line.
        if (condition())
            return true;
        if (::GetTickCount64() >= end) {
            std::fprintf(stderr, "%s:%d: waited %lu ms for the condition of this wait; it did not hold.\n",
                         callerFile, callerLine, static_cast<unsigned long>(timeoutMs));
            return false;
        }
        ::Sleep(20);
    }
}

void settle(HWND dialog)
{
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    // Painting comes after every other message of the dialog's queue; there is no message to wait for it.
    ::Sleep(300);
    ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

bool clickControl(HWND dialog, int id)
{
    const HWND control = ::GetDlgItem(dialog, id);
    RECT rect = {};
    if (!control || !::GetWindowRect(control, &rect) || !bringToFront(dialog))
        return false;
    // The control's centre in screen coordinates. The button events carry no coordinates, so they
    // land where SetCursorPos put the cursor.
    const int x = (rect.left + rect.right) / 2;
    const int y = (rect.top + rect.bottom) / 2;
    ::SetCursorPos(x, y);
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    sendInputs(inputs, 2);
    // True means the input was sent, not that the control took the click.
    return true;
}

bool pressKey(HWND dialog, WORD virtualKey)
{
    if (!bringToFront(dialog))
        return false;
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = virtualKey;
    inputs[1].type = INPUT_KEYBOARD;
    inputs[1].ki.wVk = virtualKey;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    sendInputs(inputs, 2);
    return true;
}

bool pressAltKey(HWND dialog, WORD virtualKey)
{
    if (!bringToFront(dialog))
        return false;
    // Alt down, key down, key up, Alt up, so the key is pressed while Alt is held; the first two
    // entries have no key-up flag.
    const WORD keys[4] = {VK_MENU, virtualKey, virtualKey, VK_MENU};
    INPUT inputs[4] = {};
    for (int i = 0; i < 4; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    sendInputs(inputs, 4);
    return true;
}

std::wstring artifactsFolder()
{
    const std::wstring folder = binFolder() + L"\\..\\artifacts";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool saveScreenshot(HWND window, const std::wstring& name)
{
    RECT rect = {};
    if (!::GetWindowRect(window, &rect))
        return false;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;  // bottom-up, as a BMP file stores its rows
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Rows padded to 4 bytes: width 101 gives 303 bytes, rounded up to 304.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    header.biSizeImage = stride * static_cast<DWORD>(height);

    void* bits = nullptr;
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    const HBITMAP bitmap = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                              nullptr, 0);
    const HGDIOBJ previous = ::SelectObject(memory, bitmap);
    // Copies the window's rectangle from the screen, so any window covering it shows up in the
    // shot.
    const bool copied = ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    ::SelectObject(memory, previous);

    bool written = false;
    if (copied && bits) {
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;  // "BM"
        file.bfOffBits = sizeof(file) + sizeof(header);
        file.bfSize = file.bfOffBits + header.biSizeImage;
        std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
        bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
        // With a positive height the DIB's rows are already bottom-up and 4-byte padded, as a BMP
        // file stores them, so the bits are appended as they are.
        bytes.append(static_cast<const char*>(bits), header.biSizeImage);
        written = writeFileBytes(artifactsFolder() + L"\\" + name, bytes);
    }
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return written;
}

}  // namespace testing_support

namespace testing_support {

bool runningUnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // wine_get_version is exported only by Wine's ntdll.
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

UserSettingOverride::UserSettingOverride(const std::wstring& key, const std::wstring& name, DWORD type,
                                         const void* data, DWORD size, HKEY root, REGSAM view)
    : root_(root), view_(view), key_(key), name_(name)
{
    // key() opens the key, creating it when missing; each handle is closed after use, and the
    // destructor opens it again.
    const HKEY opened = this->key();
    if (!opened)
        return;
    DWORD previousSize = 0;
    // A first query without a buffer gives the old value's size and type; only when the second
    // read also succeeds is the value marked to be restored.
    if (::RegQueryValueExW(opened, name.c_str(), nullptr, &type_, nullptr, &previousSize) == ERROR_SUCCESS) {
        previous_.resize(previousSize);
        hadValue_ = ::RegQueryValueExW(opened, name.c_str(), nullptr, &type_, previous_.data(), &previousSize) ==
                    ERROR_SUCCESS;
    }
    ::RegSetValueExW(opened, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    ::RegCloseKey(opened);
}

UserSettingOverride::~UserSettingOverride()
{
    const HKEY opened = key();
    if (!opened)
        return;
    // Writes back the old bytes under their old type, or deletes the value when none was read; a
    // key created by key() stays.
    if (hadValue_)
        ::RegSetValueExW(opened, name_.c_str(), 0, type_, previous_.data(), static_cast<DWORD>(previous_.size()));
    else
        ::RegDeleteValueW(opened, name_.c_str());
    ::RegCloseKey(opened);
}

HKEY UserSettingOverride::key() const
{
    HKEY opened = nullptr;
    // view_ adds KEY_WOW64_64KEY or KEY_WOW64_32KEY when given, choosing which registry view is
    // opened.
    if (::RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | view_, nullptr,
                          &opened, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return opened;
}

WineDrawnFrames::WineDrawnFrames()
{
    static const wchar_t kNo[] = L"N";
    // sizeof counts the terminating null, which REG_SZ data carries.
    if (runningUnderWine())
        setting_ = std::make_unique<UserSettingOverride>(L"Software\\Wine\\X11 Driver", L"Managed", REG_SZ, kNo,
                                                         static_cast<DWORD>(sizeof(kNo)));
}

WineScreenDpi::WineScreenDpi(DWORD dpi)
{
    // The DWORD is passed by address; RegSetValueExW copies it during construction, so the
    // parameter is not needed afterwards.
    if (runningUnderWine())
        setting_ = std::make_unique<UserSettingOverride>(L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi,
                                                         static_cast<DWORD>(sizeof(dpi)));
}

WineFontLinks::WineFontLinks(const std::wstring& locale)
{
    if (!runningUnderWine())
        return;
    // This Wine falls back to the first linked font only, so each language gets the one it needs.
    static const wchar_t kThaiLink[] = L"Loma.ttf,Loma\0";
    // Each REG_MULTI_SZ ends with an explicit \0 plus the literal's own, giving the closing double
    // null; sizeof counts both.
    static const wchar_t kGreekLink[] = L"DejaVuSans.ttf,DejaVu Sans\0";
    static const wchar_t kEastAsianLink[] = L"NotoSansCJK-Regular.ttc,Noto Sans CJK JP\0";
    // Only the first two letters decide: "th" picks Thai, "el" Greek, and anything else, an empty
    // locale included, the East Asian link.
    const std::wstring language = locale.substr(0, 2);
    const wchar_t* links = language == L"th" ? kThaiLink : language == L"el" ? kGreekLink : kEastAsianLink;
    const DWORD size = static_cast<DWORD>(language == L"th"   ? sizeof(kThaiLink)
                                          : language == L"el" ? sizeof(kGreekLink)
                                                              : sizeof(kEastAsianLink));
    // Both views: the fonts are read by 32-bit and 64-bit parts of the system alike.
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        settings_.push_back(std::make_unique<UserSettingOverride>(
            L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink", L"Tahoma", REG_MULTI_SZ,
            links, size, HKEY_LOCAL_MACHINE, view));
}

WineFontLinks::~WineFontLinks()
{
    // Undone in reverse order. If both views reach the same key, the later override saved the
    // earlier one's value as its previous value, so undoing the later one first and the earlier
    // one last leaves the original value.
    while (!settings_.empty())
        settings_.pop_back();
}

}  // namespace testing_support
