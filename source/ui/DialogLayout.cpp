/*
 * Measures and places the dialog's controls in pixels of the dialog's DPI. Every pixel figure
 * passes through scalePixels, which asks dialogDpi on each call. setTextAndFit measures the text
 * with measureText in the control's own font and resizes the control around the result.
 * setTextAndFitAbove repeats that fit with ever smaller fonts, and moveBelowGrownText compares a
 * fitted height with one measured line. The two scope classes release or delete every device
 * context taken here on each return path.
 */
#include "ui/DialogLayout.h"

#include "logger/LogService_win.h"

namespace {

// The DPI the pixel figures are written for, and the fallback when no DPI can be read.
constexpr int kReferenceDpi = 96;
constexpr int kRightMargin = 10;  // pixels at 96 DPI between a fitted text and the dialog's right edge
constexpr int kFitSlack = 2;      // a fitted static is this much larger than its text, either way
// The steps by which a text too tall for its place shrinks, in percent of its font's height.
constexpr int kShrinkSteps[] = {90, 80, 70};

// A window's device context, released at the end of the scope.
class WindowDc {
public:
    // GetDC with a null window gives the screen's context, which stretchBitmap uses; when GetDC
    // fails, dc_ stays null and nothing is released.
    explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
    ~WindowDc()
    {
        if (dc_)
            ::ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// A memory device context, deleted at the end of the scope.
class MemoryDc {
public:
    explicit MemoryDc(HDC compatible) : dc_(::CreateCompatibleDC(compatible)) {}
    ~MemoryDc()
    {
        if (dc_)
            ::DeleteDC(dc_);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;

    HDC get() const { return dc_; }

private:
    HDC dc_;
};

}  // namespace

int dialogDpi(HWND dialog)
{
    const WindowDc dc(dialog);
    // A missing context or a reading of zero or less gives 96, so scalePixels then returns its
    // input unchanged.
    const int dpi = dc.get() ? ::GetDeviceCaps(dc.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : kReferenceDpi;
}

int scalePixels(HWND dialog, int pixelsAt96)
{
    // MulDiv scales with rounding: at 144 DPI, 10 becomes 10 * 144 / 96 = 15.
    return ::MulDiv(pixelsAt96, dialogDpi(dialog), kReferenceDpi);
}

RECT controlRect(HWND dialog, int id)
{
    RECT rect = {};
    const HWND control = ::GetDlgItem(dialog, id);
    // GetWindowRect gives screen coordinates; mapping both corners from the desktop into the
    // dialog makes them client coordinates. A missing control leaves the rectangle empty.
    if (control && ::GetWindowRect(control, &rect))
        ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void moveControl(HWND dialog, int id, int x, int y, int width, int height)
{
    ::MoveWindow(::GetDlgItem(dialog, id), x, y, width, height, TRUE);
}

void showControl(HWND dialog, int id, bool visible)
{
    ::ShowWindow(::GetDlgItem(dialog, id), visible ? SW_SHOW : SW_HIDE);
}

int clientWidth(HWND dialog)
{
    RECT client = {};
    ::GetClientRect(dialog, &client);
    return client.right - client.left;
}

SIZE measureText(HWND control, const std::wstring& text, int width)
{
    SIZE size = {};
    const WindowDc dc(control);
    if (!dc.get()) {
        LOG_ERROR("measureText") << L"Unable to get the device context (" << ::GetLastError() << L")";
        return size;
    }
    // A fresh context holds the system font; the control's own font is selected so the measure
    // matches what it draws, and the previous object is put back before release.
    const HGDIOBJ previous = ::SelectObject(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    // Measured as the static draws it: a static without prefixes shows "&" as it is.
    UINT format = DT_CALCRECT | DT_WORDBREAK;
    if (::GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    // Zero height at the given width: with DT_CALCRECT and DT_WORDBREAK the text wraps at that
    // width and bottom is extended to the height it needs.
    RECT rect = {0, 0, width, 0};
    ::DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect, format);
    ::LPtoDP(dc.get(), reinterpret_cast<POINT*>(&rect), 2);
    ::SelectObject(dc.get(), previous);
    // The rectangle starts at 0,0, so its right and bottom are the width and height.
    size.cx = rect.right;
    size.cy = rect.bottom;
    return size;
}

void setTextAndFit(HWND dialog, int id, const std::wstring& text)
{
    const HWND control = ::GetDlgItem(dialog, id);
    const RECT rect = controlRect(dialog, id);
    // The text wraps at the control's left edge plus whatever is left up to 10 scaled pixels short
    // of the client's right edge.
    const int available = clientWidth(dialog) - rect.left - scalePixels(dialog, kRightMargin);
    const SIZE size = measureText(control, text, available);
    // The slack is added to both sizes: at 96 DPI a text measuring 200 x 30 gets a 202 x 32
    // control.
    const int slack = scalePixels(dialog, kFitSlack);
    ::MoveWindow(control, rect.left, rect.top, size.cx + slack, size.cy + slack, TRUE);
    ::SetWindowTextW(control, text.c_str());
}

HFONT setTextAndFitAbove(HWND dialog, int id, const std::wstring& text, int bottom)
{
    setTextAndFit(dialog, id, text);
    // It fits in its own font, so no font was made and there is nothing for the caller to own.
    if (controlRect(dialog, id).bottom <= bottom)
        return nullptr;
    const HWND control = ::GetDlgItem(dialog, id);
    const LOGFONTW original = controlFont(control);
    HFONT smaller = nullptr;
    for (const int percent : kShrinkSteps) {
        LOGFONTW font = original;
        // The sign of lfHeight is kept, so a height of -20 at 90 % becomes -18.
        font.lfHeight = ::MulDiv(original.lfHeight, percent, 100);
        const HFONT next = ::CreateFontIndirectW(&font);
        // The loop stops here, and the last font the control was given is still returned.
        if (!next) {
            LOG_ERROR("setTextAndFitAbove") << L"Unable to create a font (" << ::GetLastError() << L")";
            break;
        }
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(next), FALSE);
        // The previous smaller font is deleted only once the control holds the next one; the
        // control's original font is never deleted here.
        if (smaller)
            ::DeleteObject(smaller);
        smaller = next;
        setTextAndFit(dialog, id, text);
        // The first step that fits ends the loop; after 70 % the text stays at that size even when
        // it still reaches below.
        if (controlRect(dialog, id).bottom <= bottom)
            break;
    }
    if (controlRect(dialog, id).bottom > bottom)
        LOG_WARNING("setTextAndFitAbove") << L"The text of control " << id << L" reaches below its place";
    return smaller;
}

int moveBelowGrownText(HWND dialog, int textId, int belowId)
{
    const HWND text = ::GetDlgItem(dialog, textId);
    const RECT fitted = controlRect(dialog, textId);
    // One line of the control's font, fitted as setTextAndFit fits it: the height the template plans for.
    const int oneLine = measureText(text, L"Ag", clientWidth(dialog)).cy + scalePixels(dialog, kFitSlack);
    // A fitted text 50 pixels high with one line at 18 grows by 32, and the control below moves
    // down 32.
    const int growth = (fitted.bottom - fitted.top) - oneLine;
    if (growth <= 0)
        return 0;
    const RECT below = controlRect(dialog, belowId);
    moveControl(dialog, belowId, below.left, below.top + growth, below.right - below.left, below.bottom - below.top);
    return growth;
}

LOGFONTW controlFont(HWND control)
{
    LOGFONTW font = {};
    // GetObject must fill the whole description; a control that returns no font falls back to the
    // system's message font.
    const auto handle = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    if (handle && ::GetObjectW(handle, sizeof(font), &font) == sizeof(font))
        return font;
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
        return metrics.lfMessageFont;
    return font;
}

HBITMAP stretchBitmap(HBITMAP source, int width, int height)
{
    BITMAP info = {};
    // A null source, or one GetObject cannot describe, gives null before any context is taken.
    if (!source || !::GetObjectW(source, sizeof(info), &info))
        return nullptr;
    // The target is made compatible with the screen's context, not a memory one, so it gets the
    // screen's colour format.
    const WindowDc screen(nullptr);
    const MemoryDc from(screen.get());
    const MemoryDc to(screen.get());
    HBITMAP target = ::CreateCompatibleBitmap(screen.get(), width, height);
    if (!from.get() || !to.get() || !target) {
        LOG_ERROR("stretchBitmap") << L"Unable to make a bitmap of " << width << L" x " << height;
        // The contexts are freed by their scope classes; only the bitmap needs deleting here.
        if (target)
            ::DeleteObject(target);
        return nullptr;
    }
    const HGDIOBJ oldFrom = ::SelectObject(from.get(), source);
    // Both old bitmaps are put back before the contexts are deleted, so the target is free to be
    // returned. HALFTONE needs the brush origin set after it.
    const HGDIOBJ oldTo = ::SelectObject(to.get(), target);
    ::SetStretchBltMode(to.get(), HALFTONE);
    ::SetBrushOrgEx(to.get(), 0, 0, nullptr);
    ::StretchBlt(to.get(), 0, 0, width, height, from.get(), 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    ::SelectObject(from.get(), oldFrom);
    ::SelectObject(to.get(), oldTo);
    // The caller owns the copy; the source is not changed.
    return target;
}
