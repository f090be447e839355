// The finished page of the uninstall dialog: the white page with the side banner, the title, and the
// text that tells what the run left and kept (FinishedPageText.h). Members of UninstallUIController.
#include "ui/UninstallUIController.h"

#include "languages/UninstallTranslator.h"
#include "records/CommandLineOptions.h"
#include "logger/LogService_win.h"
#include "ui/DialogLayout.h"
#include "ui/FinishedPageText.h"
#include "resource.h"

#include <algorithm>

namespace {

// Pixel figures of the page, at 96 DPI (scaled with scalePixels).
constexpr int kFinishedBandHeight = 353;
constexpr int kFinishedTextLeft = 175;
constexpr int kFinishedTitleTop = 20;
constexpr int kFinishedTextTop = 80;
constexpr int kBannerWidth = 164;
constexpr int kBannerHeight = 346;
constexpr int kBandButtonGap = 6;      // between the white page and the buttons (353 - 5 + 6 is where
                                       // the buttons stand at 96 DPI)
constexpr int kBannerBandGap = 2;      // between the banner and the white page's bottom border
constexpr int kFinishedTextBottomGap = 8;  // between the finished page's text and the white page's bottom

// The controls the finished page hides, in the order it hides them.
constexpr int kHiddenOnFinishedPage[] = {
    IDC_SHOW_DETAILS, IDC_DETAILS_LIST, IDC_HEADER_ICON, IDC_MAIN_TEXT, IDC_PROGRESS_BAR,
    IDC_FOLDER_TEXT, IDC_WARNING_TEXT, IDC_VERSION_LABEL, IDC_SEPARATOR,
};

}  // namespace

void UninstallUIController::onFinished()
{
    if (options_.silent) {
        finishConfirmed.emit();
        return;
    }
    if (!dialog_)
        return;
    ::KillTimer(dialog_, kProgressTimerId);
    showPendingProgress();  // the list holds every item before the finished page shows
    const int whiteBottom = layOutFinishedBand();
    showFinishedTexts();
    for (const int id : kHiddenOnFinishedPage)
        showControl(dialog_, id, false);
    showSideBanner(std::min(scalePixels(dialog_, kBannerHeight), whiteBottom - scalePixels(dialog_, kBannerBandGap)));

    ::EnableWindow(::GetDlgItem(dialog_, IDOK), TRUE);
    allowCancel(false);
    // The removal is over: the close box ends the run as Finish does.
    enableCloseBox(true);
    setButtonText(IDOK, translate(L"MUI_BUTTONTEXT_FINISH"));
    focusControl(IDOK);
}

// The header band grows over the whole page, which turns white down to just above the buttons.
// Returns the band's bottom edge.
int UninstallUIController::layOutFinishedBand()
{
    // Dialog units do not grow exactly with the DPI (fonts do not), so on a denser screen the scaled
    // height could reach into the buttons: it stops the same distance above them as at 96 DPI.
    const int overhang = scalePixels(dialog_, kBandOverhang);
    const int buttonsTop = controlRect(dialog_, IDOK).top;
    const int bottom = std::min(scalePixels(dialog_, kFinishedBandHeight) - overhang,
                                buttonsTop - scalePixels(dialog_, kBandButtonGap));
    moveControl(dialog_, IDC_HEADER_BAND, -overhang, -overhang, clientWidth(dialog_) + 2 * overhang, bottom + overhang);
    return bottom;
}

// The banner is drawn for 96 DPI; on a denser screen a smoothly stretched copy takes its place.
void UninstallUIController::showSideBanner(int height)
{
    HBITMAP banner = sideBanner_;
    const int width = scalePixels(dialog_, kBannerWidth);
    if (width != kBannerWidth || height != kBannerHeight) {
        if (HBITMAP stretched = stretchBitmap(sideBanner_, width, height))
            banner = stretched;  // lives as long as the process, like the banner itself
    }
    ::SendDlgItemMessageW(dialog_, IDC_SIDE_BANNER, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner));
    showControl(dialog_, IDC_SIDE_BANNER, true);
    moveControl(dialog_, IDC_SIDE_BANNER, 0, 0, width, height);
}

void UninstallUIController::showFinishedTexts()
{
    const int left = scalePixels(dialog_, kFinishedTextLeft);
    moveControl(dialog_, IDC_HEADER_TITLE, left, scalePixels(dialog_, kFinishedTitleTop), 1, 1);
    ::SendDlgItemMessageW(dialog_, IDC_HEADER_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(largeBoldFont_), FALSE);
    setTextAndFit(dialog_, IDC_HEADER_TITLE, translate(L"MUI_UNTEXT_FINISH_INFO_TITLE"));
    moveControl(dialog_, IDC_HEADER_SUBTITLE, left, scalePixels(dialog_, kFinishedTextTop), 1, 1);
    const std::wstring logPath = Logger::exists() ? Logger::instance().filePath() : std::wstring();
    const int bottom = controlRect(dialog_, IDC_HEADER_BAND).bottom - scalePixels(dialog_, kFinishedTextBottomGap);
    // A smaller font made for a long text lives as long as the process, like the other fonts.
    setTextAndFitAbove(dialog_, IDC_HEADER_SUBTITLE, finishedPageText(summary_, logPath), bottom);
}
