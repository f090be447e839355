// What the screen shows of one control of another process's dialog, read back as pixels, so that a test
// can check what is drawn (colour, weight, which characters) and not only what the control holds.
// The dialog must be in front and uncovered while its pixels are read.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct ControlPixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colors;  // row by row from the top left

    bool empty() const { return colors.empty(); }
    bool operator==(const ControlPixels& other) const
    {
        return width == other.width && height == other.height && colors == other.colors;
    }
    bool operator!=(const ControlPixels& other) const { return !(*this == other); }

    // How many pixels the condition holds for.
    int count(const std::function<bool(COLORREF)>& condition) const;
    // The colour most pixels have: the background of a text.
    COLORREF background() const;
    // The mean width, in pixels, of the horizontal runs of ink (pixels nearer the darkest colour than
    // the background): the thickness of the strokes, which a bold font doubles.
    double strokeWidth() const;
};

// The control's pixels as the screen shows them now; empty when they cannot be read.
ControlPixels readControlPixels(HWND dialog, int id);

// The text drawn by this process as a static control draws it (wrapped at the width, no prefixes), in
// the font, on a plain background: a reference to hold a control's pixels against.
ControlPixels drawText(const std::wstring& text, const LOGFONTW& font, int width, int height, COLORREF ink,
                       COLORREF background);

// The dialog template's font ("MS Shell Dlg", 8 points) at the screen's DPI, in the weight.
LOGFONTW dialogFont(int weight);

// Makes the dialog draw itself and all its controls again, and waits until it has.
void repaintDialog(HWND dialog);

// The control's style changed by the test (another process's control; the next paint uses it).
void setControlStyle(HWND dialog, int id, LONG style);

// Saves the pixels as a 24-bit BMP at artifactsFolder()\name, to look at.
bool savePixels(const ControlPixels& pixels, const std::wstring& name);

}  // namespace testing_support
