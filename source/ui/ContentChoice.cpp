// The confirmation page's check box for the downloaded game content, which the removal otherwise keeps
// for a later installation: unticked, it changes nothing. It shows at once, unusable and reading
// "measuring", while the engine measures the content on its worker; then it offers the content's
// removal with its size and folder, or goes when there is none. Members of UninstallUIController.
#include "ui/UninstallUIController.h"

#include "base/ShownText.h"
#include "languages/UninstallTranslator.h"
#include "records/CommandLineOptions.h"
#include "ui/DialogLayout.h"
#include "ui/FinishedPageText.h"
#include "resource.h"

#include <algorithm>

namespace {

// Pixel figures, at 96 DPI (scaled with scalePixels).
constexpr int kBoxGap = 8;           // between the warning text and the box
constexpr int kCheckTextGap = 6;     // between the check mark and the text
constexpr int kBoxRightMargin = 10;  // between the box and the dialog's right edge
constexpr int kBoxSlack = 2;

// A button draws "&x" as an underlined access key: an "&" that came from the disk is doubled.
std::wstring withLiteralAmpersands(const std::wstring& text)
{
    std::wstring result;
    for (const wchar_t c : text) {
        result += c;
        if (c == L'&')
            result += L'&';
    }
    return result;
}

}  // namespace

void UninstallUIController::showContentChoice()
{
    const RECT warning = controlRect(dialog_, IDC_WARNING_TEXT);
    const RECT box = controlRect(dialog_, IDC_REMOVE_CONTENT);
    moveControl(dialog_, IDC_REMOVE_CONTENT, box.left, warning.bottom + scalePixels(dialog_, kBoxGap),
                box.right - box.left, box.bottom - box.top);
    setContentChoiceText(translate(L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT_MEASURING"));
    // A deployment that asked for the content's removal finds the box ticked.
    ::CheckDlgButton(dialog_, IDC_REMOVE_CONTENT, options_.removeGameContent ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(::GetDlgItem(dialog_, IDC_REMOVE_CONTENT), FALSE);
    showControl(dialog_, IDC_REMOVE_CONTENT, true);
}

// The box is as wide as the page allows and as high as its wrapped text, beside the check mark.
void UninstallUIController::setContentChoiceText(const std::wstring& text)
{
    const HWND box = ::GetDlgItem(dialog_, IDC_REMOVE_CONTENT);
    const RECT rect = controlRect(dialog_, IDC_REMOVE_CONTENT);
    const int width = clientWidth(dialog_) - rect.left - scalePixels(dialog_, kBoxRightMargin);
    const int mark = ::GetSystemMetrics(SM_CXMENUCHECK) + scalePixels(dialog_, kCheckTextGap);
    const SIZE size = measureText(box, text, std::max(1, width - mark));
    const int height = std::max<int>(size.cy, ::GetSystemMetrics(SM_CYMENUCHECK)) + scalePixels(dialog_, kBoxSlack);
    ::MoveWindow(box, rect.left, rect.top, width, height, TRUE);
    ::SetWindowTextW(box, text.c_str());
}

void UninstallUIController::onKeptContentMeasured(unsigned long long bytes, std::wstring folder)
{
    const int current = currentState() ? currentState()->id() : 0;
    if (!dialog_ || current != StateConfirm || removalAsked_)
        return;
    if (bytes == 0) {
        showControl(dialog_, IDC_REMOVE_CONTENT, false);
        return;
    }
    const std::wstring text = replaceToken(translate(L"MUI_UNTEXT_CONFIRM_REMOVE_CONTENT"), L"{size}",
                                           withLiteralAmpersands(formatByteSize(bytes)));
    setContentChoiceText(replaceToken(text, L"{folder}", withLiteralAmpersands(shownText(folder))));
    ::EnableWindow(::GetDlgItem(dialog_, IDC_REMOVE_CONTENT), TRUE);
}

void UninstallUIController::sendContentChoice()
{
    const HWND box = ::GetDlgItem(dialog_, IDC_REMOVE_CONTENT);
    if (!box || !::IsWindowVisible(box) || !::IsWindowEnabled(box))
        return;
    removeContentChosen.emit(::IsDlgButtonChecked(dialog_, IDC_REMOVE_CONTENT) == BST_CHECKED);
    // Sent once: the box can no longer change what the engine was told.
    ::EnableWindow(box, FALSE);
}
