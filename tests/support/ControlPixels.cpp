#include "ControlPixels.h"

#include "DialogDriver.h"
#include "TestSupport.h"

#include <algorithm>
#include <map>

namespace testing_support {

namespace {

int luminance(COLORREF color)
{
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
    for (const COLORREF color : colors) {
        if (++counts[color] > mostCount) {
            most = color;
            mostCount = counts[color];
        }
    }
    return most;
}

long long ControlPixels::ink() const
{
    const int paper = luminance(background());
    long long total = 0;
    for (const COLORREF color : colors) {
        const int darker = paper - luminance(color);
        if (darker > 0)
            total += darker;
    }
    return total;
}

double ControlPixels::strokeWidth() const
{
    const int paper = luminance(background());
    int darkest = paper;
    for (const COLORREF color : colors)
        darkest = std::min(darkest, luminance(color));
    if (darkest == paper)
        return 0.0;
    const int threshold = (paper + darkest) / 2;
    long long inked = 0;
    long long runs = 0;
    for (int y = 0; y < height; ++y) {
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
    return runs ? static_cast<double>(inked) / static_cast<double>(runs) : 0.0;
}

ControlPixels readControlPixels(HWND dialog, int id)
{
    ControlPixels pixels;
    RECT rect = {};
    const HWND control = ::GetDlgItem(dialog, id);
    if (!control || !::GetWindowRect(control, &rect) || rect.right <= rect.left || rect.bottom <= rect.top)
        return pixels;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = -height;  // top-down
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    const HBITMAP bitmap =
        ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = ::SelectObject(memory, bitmap);
    const bool copied = ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    ::GdiFlush();
    if (copied && bits) {
        pixels.width = width;
        pixels.height = height;
        const auto* quads = static_cast<const RGBQUAD*>(bits);
        for (int i = 0; i < width * height; ++i)
            pixels.colors.push_back(RGB(quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue));
    }
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

void repaintDialog(HWND dialog)
{
    ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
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
            row[static_cast<std::size_t>(x * 3)] = static_cast<char>(GetBValue(color));
            row[static_cast<std::size_t>(x * 3 + 1)] = static_cast<char>(GetGValue(color));
            row[static_cast<std::size_t>(x * 3 + 2)] = static_cast<char>(GetRValue(color));
        }
        bytes += row;
    }
    return writeFileBytes(artifactsFolder() + L"\\" + name, bytes);
}

}  // namespace testing_support
