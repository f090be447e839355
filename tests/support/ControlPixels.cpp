/*
 * Turns what a control shows into pixels a test can measure. Pixels come either from the screen
 * under a control of another process's dialog, or from text this process draws itself. Both pass
 * through a 32-bit top-down memory bitmap and end up in ControlPixels as COLORREF values, row by
 * row. The measures then work on that grid: the commonest colour is taken as the background, and
 * stroke width is judged by luminance against it. savePixels writes any grid out as a BMP among
 * the artifacts.
 */
#include "ControlPixels.h"

#include "DialogDriver.h"
#include "TestSupport.h"

#include <algorithm>
#include <map>

namespace testing_support {

namespace {

int luminance(COLORREF color)
{
    // Perceived brightness from 0 to 255, using the usual 299/587/114 per-thousand weights: white
    // gives 255, pure red 255*299/1000 = 76, black 0.
    return (GetRValue(color) * 299 + GetGValue(color) * 587 + GetBValue(color) * 114) / 1000;
}

}  // namespace

int ControlPixels::count(const std::function<bool(COLORREF)>& condition) const
{
    int found = 0;
    for (const COLORREF color : colors)
        if (condition(color))
            ++found;
    return found;
}

COLORREF ControlPixels::background() const
{
    std::map<COLORREF, int> counts;
    COLORREF most = 0;
    int mostCount = 0;
    // The strict > means that, among colours with equal counts, the one that reached that count
    // first wins; with no pixels the result is 0, black.
    for (const COLORREF color : colors) {
        if (++counts[color] > mostCount) {
            most = color;
            mostCount = counts[color];
        }
    }
    return most;
}

double ControlPixels::strokeWidth() const
{
    // The paper is the commonest colour and the ink the darkest; if nothing is darker than the
    // paper there are no strokes and the width is 0.
    const int paper = luminance(background());
    int darkest = paper;
    for (const COLORREF color : colors)
        darkest = std::min(darkest, luminance(color));
    if (darkest == paper)
        return 0.0;
    // Midway between paper and darkest: 255 and 0 give 127. When the darkest is one below the
    // paper (255, 254) the threshold is 254, no pixel is below it, runs stay 0 and the result is
    // 0.
    const int threshold = (paper + darkest) / 2;
    long long inked = 0;
    long long runs = 0;
    for (int y = 0; y < height; ++y) {
        // inRun starts false on each row, so a run never carries on from the end of one row into
        // the next.
        bool inRun = false;
        for (int x = 0; x < width; ++x) {
            const bool ink = luminance(colors[static_cast<std::size_t>(y * width + x)]) < threshold;
            if (ink) {
                ++inked;
                if (!inRun)
                    ++runs;
            }
            inRun = ink;
        }
    }
    // Ink pixels per run: a row "..##...###" gives 5 inked pixels in 2 runs, so 2.5.
    return runs ? static_cast<double>(inked) / static_cast<double>(runs) : 0.0;
}

namespace {

// A 32-bit top-down bitmap selected into a memory device context, with its pixels at hand.
class PixelCanvas {
public:
    PixelCanvas(int width, int height) : width_(width), height_(height)
    {
        BITMAPINFOHEADER header = {};
        header.biSize = sizeof(header);
        header.biWidth = width;
        header.biHeight = -height;  // top-down
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        screen_ = ::GetDC(nullptr);
        memory_ = ::CreateCompatibleDC(screen_);
        // The DIB section gives bits_, memory this process reads directly; it is null when
        // creation fails, which pixels() checks.
        bitmap_ = ::CreateDIBSection(screen_, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits_,
                                     nullptr, 0);
        // The original object is kept so the destructor can select it back before deleting the
        // bitmap, since GDI does not delete a bitmap still selected into a DC.
        previous_ = ::SelectObject(memory_, bitmap_);
    }
    ~PixelCanvas()
    {
        ::SelectObject(memory_, previous_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(memory_);
        ::ReleaseDC(nullptr, screen_);
    }
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;

    HDC screen() const { return screen_; }
    HDC dc() const { return memory_; }

    ControlPixels pixels() const
    {
        ControlPixels pixels;
        ::GdiFlush();
        if (!bits_)
            return pixels;
        pixels.width = width_;
        pixels.height = height_;
        const auto* quads = static_cast<const RGBQUAD*>(bits_);
        for (int i = 0; i < width_ * height_; ++i)
            pixels.colors.push_back(RGB(quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue));
        return pixels;
    }

private:
    int width_;
    int height_;
    HDC screen_ = nullptr;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
};

}  // namespace

ControlPixels drawText(const std::wstring& text, const LOGFONTW& font, int width, int height, COLORREF ink,
                       COLORREF background)
{
    PixelCanvas canvas(width, height);
    RECT rect = {0, 0, width, height};
    // The background is filled first, then text is drawn with TRANSPARENT so only the glyphs
    // change pixels; DT_WORDBREAK wraps at the width and DT_NOPREFIX draws '&' as itself.
    const HBRUSH brush = ::CreateSolidBrush(background);
    ::FillRect(canvas.dc(), &rect, brush);
    ::DeleteObject(brush);
    const HFONT handle = ::CreateFontIndirectW(&font);
    // The previous font goes back into the DC before the created one is deleted.
    const HGDIOBJ previous = ::SelectObject(canvas.dc(), handle);
    ::SetTextColor(canvas.dc(), ink);
    ::SetBkMode(canvas.dc(), TRANSPARENT);
    ::DrawTextW(canvas.dc(), text.c_str(), static_cast<int>(text.size()), &rect,
                DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(canvas.dc(), previous);
    ::DeleteObject(handle);
    return canvas.pixels();
}

LOGFONTW dialogFont(int weight)
{
    LOGFONTW font = {};
    const HDC screen = ::GetDC(nullptr);
    // A negative height asks for the character height rather than the cell height: 8*96/72 = 10.67
    // rounds to -11 at 96 DPI, and 8*120/72 = 13.33 to -13 at 120 DPI.
    font.lfHeight = -::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, screen);
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    ::lstrcpynW(font.lfFaceName, L"MS Shell Dlg", LF_FACESIZE);
    return font;
}

ControlPixels readControlPixels(HWND dialog, int id)
{
    RECT rect = {};
    const HWND control = ::GetDlgItem(dialog, id);
    // A missing control or an empty rectangle gives empty pixels, which means unreadable.
    if (!control || !::GetWindowRect(control, &rect) || rect.right <= rect.left || rect.bottom <= rect.top)
        return ControlPixels();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    PixelCanvas canvas(width, height);
    // Copies from the screen DC at the control's screen rectangle, so whatever lies on top there
    // is what gets read.
    if (!::BitBlt(canvas.dc(), 0, 0, width, height, canvas.screen(), rect.left, rect.top, SRCCOPY))
        return ControlPixels();
    return canvas.pixels();
}

void repaintDialog(HWND dialog)
{
    ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    // RDW_FRAME repaints the non-client area too and RDW_ALLCHILDREN every control; settle then
    // gives the dialog's thread time to paint.
    settle(dialog);
}

void setControlStyle(HWND dialog, int id, LONG style)
{
    ::SetWindowLongW(::GetDlgItem(dialog, id), GWL_STYLE, style);
}

bool savePixels(const ControlPixels& pixels, const std::wstring& name)
{
    if (pixels.empty())
        return false;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = pixels.width;
    header.biHeight = -pixels.height;  // top-down, as the pixels are kept
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Each BMP row is padded to a multiple of 4 bytes: width 10 gives 30 bytes, rounded up to 32.
    const DWORD stride = (static_cast<DWORD>(pixels.width) * 3 + 3) & ~3u;
    header.biSizeImage = stride * static_cast<DWORD>(pixels.height);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = file.bfOffBits + header.biSizeImage;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
    for (int y = 0; y < pixels.height; ++y) {
        std::string row(stride, '\0');
        for (int x = 0; x < pixels.width; ++x) {
            const COLORREF color = pixels.colors[static_cast<std::size_t>(y * pixels.width + x)];
            // BMP stores blue, green, red; the padding bytes stay zero from the row's initial
            // fill.
            row[static_cast<std::size_t>(x * 3)] = static_cast<char>(GetBValue(color));
            row[static_cast<std::size_t>(x * 3 + 1)] = static_cast<char>(GetGValue(color));
            row[static_cast<std::size_t>(x * 3 + 2)] = static_cast<char>(GetRValue(color));
        }
        bytes += row;
    }
    return writeFileBytes(artifactsFolder() + L"\\" + name, bytes);
}

}  // namespace testing_support
