// Geometry of the uninstall dialog's controls: measuring texts, fitting a static to its wrapped text,
// moving controls in the dialog's client coordinates, and the DPI scaling of every pixel figure the
// pages use. The pages' fixed distances are written for 96 DPI; scalePixels turns them into pixels of
// the dialog's DPI, so the layout is the same on a high-DPI screen, only sharper. The dialog itself is
// laid out in dialog units by the system and needs no scaling.
#pragma once

#include <windows.h>

#include <string>

// The DPI of the dialog's screen (the system DPI: the program is system-DPI-aware).
int dialogDpi(HWND dialog);
// A distance given in pixels at 96 DPI, in pixels at the dialog's DPI.
int scalePixels(HWND dialog, int pixelsAt96);

// The control's rectangle in the dialog's client coordinates; empty when there is no such control.
RECT controlRect(HWND dialog, int id);
void moveControl(HWND dialog, int id, int x, int y, int width, int height);
void showControl(HWND dialog, int id, bool visible);
int clientWidth(HWND dialog);

// The size the control's current font needs to draw the text wrapped at the width, in pixels.
SIZE measureText(HWND control, const std::wstring& text, int width);

// Sets the control's text and makes the control exactly as large as its wrapped text, keeping its
// top-left corner; it may grow up to 10 pixels (at 96 DPI) short of the dialog's right edge.
void setTextAndFit(HWND dialog, int id, const std::wstring& text);

// As setTextAndFit, for a text that must end above `bottom` (dialog client coordinates): while it would
// reach below, the text is drawn in a smaller copy of the control's font, step by step, down to 70 %
// of its height; nothing is cut. Returns the smaller font given to the control, which the caller owns,
// or null when the control's own font fitted (or no smaller font could be made).
HFONT setTextAndFitAbove(HWND dialog, int id, const std::wstring& text, int bottom);

// After the text control was fitted: moves the control under it down by as much as the text grew past
// one line, so the two keep the distance the template gives them however many lines the text wraps to.
// Returns the distance moved, in pixels (0 when the text takes one line).
int moveBelowGrownText(HWND dialog, int textId, int belowId);

// The description of the control's font; the system's message font when the control has none.
LOGFONTW controlFont(HWND control);

// A copy of the bitmap stretched to the size, smoothly (halftone); null on failure. The caller owns it.
HBITMAP stretchBitmap(HBITMAP source, int width, int height);
