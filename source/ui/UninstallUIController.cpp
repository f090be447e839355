#include "ui/UninstallUIController.h"

#include "base/ShownText.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "ui/DialogLayout.h"
#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "resource.h"

#include <commctrl.h>

#include <algorithm>

namespace {

UninstallUIController* g_uiController = nullptr;

constexpr const wchar_t* kAppIconName = L"IDI_TAVRELICON";
constexpr const wchar_t* kSideBannerName = L"IDB_SIDEBANNER";
constexpr const wchar_t* kVersionText = L"Tavrel 7.3.12.40816";

constexpr UINT kProgressTimerMs = 150;

// Pixel figures of the pages, at 96 DPI (scaled with scalePixels).
constexpr int kSeparatorGap = 2;       // between the version label and the separator
constexpr int kStackGap = 4;           // between the progress line, the bar and the details button
constexpr int kListBottomGap = 8;      // between the details list and the separator

HFONT makeFont(const LOGFONTW& font)
{
    const HFONT handle = ::CreateFontIndirectW(&font);
    if (!handle)
        LOG_ERROR("makeFont") << L"Unable to create a font (" << ::GetLastError() << L")";
    return handle;
}

}  // namespace

UninstallUIController& UninstallUIController::create(const CommandLineOptions& options,
                                                     const ClientInstallInfo& install)
{
    if (!g_uiController)
        g_uiController = new UninstallUIController(options, install);
    return *g_uiController;
}

UninstallUIController* UninstallUIController::instance()
{
    return g_uiController;
}

UninstallUIController::UninstallUIController(const CommandLineOptions& options, const ClientInstallInfo& install)
    : options_(options), install_(install)
{
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    appIcon_ = ::LoadIconW(module, kAppIconName);
    // The caption's icon from the icon's own small image rather than the big one shrunk.
    smallAppIcon_ = static_cast<HICON>(::LoadImageW(module, kAppIconName, IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                    ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    sideBanner_ = ::LoadBitmapW(module, kSideBannerName);
    if (!appIcon_ || !sideBanner_)
        LOG_ERROR("UninstallUIController::UninstallUIController") << L"Unable to load the dialog's images";
    buildMachine();
}

void UninstallUIController::buildMachine()
{
    using Table = StateTable<UninstallUIController>;
    static constexpr Table::State kStates[] = {
        {StateInitial, &UninstallUIController::onInitial},
        {StateConfirm, &UninstallUIController::onConfirm},
        {StateRunningInstances, &UninstallUIController::onRunningInstances},
        {StateProgress, &UninstallUIController::onProgressPage},
        {StateFinished, &UninstallUIController::onFinished},
        {StateDone, &UninstallUIController::onDone},
    };
    static constexpr Table::Transition kTransitions[] = {
        {StateInitial, &UninstallUIController::initialized, StateConfirm},
        {StateConfirm, &UninstallUIController::instancesDetected, StateRunningInstances},
        {StateConfirm, &UninstallUIController::uninstallStarted, StateProgress},
        {StateConfirm, &UninstallUIController::cancelRequested, StateDone},
        {StateRunningInstances, &UninstallUIController::uninstallStarted, StateProgress},
        {StateRunningInstances, &UninstallUIController::cancelRequested, StateDone},
        {StateProgress, &UninstallUIController::uninstallFinished, StateFinished},
        {StateFinished, &UninstallUIController::finishConfirmed, StateDone},
    };
    buildStateMachine(*this, kStates, kTransitions);
}

void UninstallUIController::onInitial()
{
    initialized.emit();
}

void UninstallUIController::onConfirm()
{
    if (options_.silent) {
        uninstallConfirmed.emit();
        return;
    }
    if (dialog_)
        return;
    // Without a dialog nobody could answer: the run ends as if the user had cancelled.
    if (!createDialog()) {
        cancelRequested.emit();
        return;
    }
    layOutHeaderAndFooter();
    ::SendDlgItemMessageW(dialog_, IDC_HEADER_ICON, STM_SETICON, reinterpret_cast<WPARAM>(appIcon_), 0);
    makeFonts();
    setTextAndFit(dialog_, IDC_VERSION_LABEL, kVersionText);
    const RECT label = controlRect(dialog_, IDC_VERSION_LABEL);
    const RECT separator = controlRect(dialog_, IDC_SEPARATOR);
    const int separatorLeft = label.right + scalePixels(dialog_, kSeparatorGap);
    moveControl(dialog_, IDC_SEPARATOR, separatorLeft, separator.top, separator.right - separatorLeft,
                separator.bottom - separator.top);
    showConfirmTexts();
    showContentChoice();
    allowCancel(true);
    ::ShowWindow(dialog_, SW_SHOW);
    focusControl(IDOK);
    // Measured after the page shows, on the worker: the page never waits for it.
    keptContentMeasureRequested.emit();
}

bool UninstallUIController::createDialog()
{
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    dialog_ = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UNINSTALL_DIALOG), nullptr,
                                   &UninstallUIController::dialogProcedure, 0);
    if (!dialog_) {
        LOG_ERROR("UninstallUIController::createDialog") << L"Unable to create the dialog (" << ::GetLastError() << L")";
        return false;
    }
    ::SetWindowTextW(dialog_, translate(L"UninstallCaption").c_str());
    ::SendMessageW(dialog_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallAppIcon_ ? smallAppIcon_ : appIcon_));
    ::SendMessageW(dialog_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon_));
    return true;
}

// The header band reaches past the client area's top, left and right, so only its bottom border shows.
void UninstallUIController::layOutHeaderAndFooter()
{
    const RECT band = controlRect(dialog_, IDC_HEADER_BAND);
    const int overhang = scalePixels(dialog_, kBandOverhang);
    moveControl(dialog_, IDC_HEADER_BAND, -overhang, -overhang, clientWidth(dialog_) + 2 * overhang,
                band.bottom + overhang);
}

void UninstallUIController::makeFonts()
{
    LOGFONTW font = controlFont(::GetDlgItem(dialog_, IDC_HEADER_TITLE));
    font.lfWeight = FW_BOLD;
    boldFont_ = makeFont(font);
    font.lfHeight = font.lfHeight * 3 / 2;
    largeBoldFont_ = makeFont(font);
    ::SendDlgItemMessageW(dialog_, IDC_HEADER_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), FALSE);
    ::SendDlgItemMessageW(dialog_, IDC_WARNING_TEXT, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), FALSE);
}

void UninstallUIController::showConfirmTexts()
{
    setTextAndFit(dialog_, IDC_HEADER_TITLE, translate(L"KVDM_MENU_UNINSTALL"));
    setTextAndFit(dialog_, IDC_HEADER_SUBTITLE, translate(L"MUI_UNTEXT_CONFIRM_SUBTITLE"));
    setTextAndFit(dialog_, IDC_MAIN_TEXT, joinTexts(translate(L"UninstallingText"), translate(L"ClickUninstall")));
    setTextAndFit(dialog_, IDC_FOLDER_TEXT, joinTexts(translate(L"UninstallingSubText"), shownText(install_.installFolder)));
    setTextAndFit(dialog_, IDC_WARNING_TEXT, translate(L"KVDM_UNINSTALL_WARNING_BODY"));
    // A long install folder wraps to several lines: the warning moves down below all of them.
    moveBelowGrownText(dialog_, IDC_FOLDER_TEXT, IDC_WARNING_TEXT);
    setButtonText(IDOK, translate(L"UninstallBtn"));
    setButtonText(IDCANCEL, translate(L"CancelBtn"));
}

void UninstallUIController::onRunningInstances()
{
    if (options_.silent) {
        continueConfirmed.emit();
        return;
    }
    ::SendDlgItemMessageW(dialog_, IDC_HEADER_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
    setTextAndFit(dialog_, IDC_MAIN_TEXT, translate(L"KVDM_UNINSTALL_WARNING_INSTANCE_DETECTED"));
    showControl(dialog_, IDC_FOLDER_TEXT, false);
    showControl(dialog_, IDC_WARNING_TEXT, false);
    showControl(dialog_, IDC_REMOVE_CONTENT, false);
    setButtonText(IDOK, translate(L"NextBtn"));
    // The engine waits for the user again and has removed nothing: the run may still be cancelled.
    ::EnableWindow(::GetDlgItem(dialog_, IDOK), TRUE);
    allowCancel(true);
    focusControl(IDOK);
}

void UninstallUIController::onProgressPage()
{
    if (options_.silent || !dialog_)
        return;
    ::SendDlgItemMessageW(dialog_, IDC_HEADER_ICON, STM_SETICON, reinterpret_cast<WPARAM>(appIcon_), 0);
    layOutProgressControls();
    showControl(dialog_, IDC_FOLDER_TEXT, false);
    showControl(dialog_, IDC_WARNING_TEXT, false);
    showControl(dialog_, IDC_REMOVE_CONTENT, false);
    ::EnableWindow(::GetDlgItem(dialog_, IDOK), FALSE);
    allowCancel(false);
    setButtonText(IDOK, translate(L"NextBtn"));
    focusControl(IDC_SHOW_DETAILS);
    ::SetTimer(dialog_, kProgressTimerId, kProgressTimerMs, nullptr);
}

// The progress line spans the page, with the bar and the details button under it; the details list,
// still hidden, takes the button's place and reaches down to the separator.
void UninstallUIController::layOutProgressControls()
{
    // One line, and a long path is shortened in its middle instead of wrapping out of sight.
    const HWND line = ::GetDlgItem(dialog_, IDC_MAIN_TEXT);
    ::SetWindowLongW(line, GWL_STYLE, ::GetWindowLongW(line, GWL_STYLE) | SS_PATHELLIPSIS);
    setTextAndFit(dialog_, IDC_MAIN_TEXT, L" ");
    RECT text = controlRect(dialog_, IDC_MAIN_TEXT);
    text.right = clientWidth(dialog_) - text.left;
    moveControl(dialog_, IDC_MAIN_TEXT, text.left, text.top, text.right - text.left, text.bottom - text.top);
    showControl(dialog_, IDC_MAIN_TEXT, true);

    const int gap = scalePixels(dialog_, kStackGap);
    const RECT bar = controlRect(dialog_, IDC_PROGRESS_BAR);
    const int barTop = text.bottom + gap;
    const int barHeight = bar.bottom - bar.top;
    moveControl(dialog_, IDC_PROGRESS_BAR, text.left, barTop, text.right - text.left, barHeight);
    showControl(dialog_, IDC_PROGRESS_BAR, true);
    ::SendDlgItemMessageW(dialog_, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);

    const RECT button = controlRect(dialog_, IDC_SHOW_DETAILS);
    const int buttonTop = barTop + barHeight + gap;
    moveControl(dialog_, IDC_SHOW_DETAILS, text.left, buttonTop, button.right - button.left, button.bottom - button.top);
    setButtonText(IDC_SHOW_DETAILS, translate(L"ShowDetailsBtn"));
    showControl(dialog_, IDC_SHOW_DETAILS, true);

    const int listBottom = controlRect(dialog_, IDC_SEPARATOR).top - scalePixels(dialog_, kListBottomGap);
    moveControl(dialog_, IDC_DETAILS_LIST, text.left, buttonTop, text.right - text.left, listBottom - buttonTop);
}

void UninstallUIController::onDone()
{
    ::PostQuitMessage(0);
}

// Items can come much faster than a window can redraw: each is only queued here, and the timer shows
// what has come since its last tick in one go, so the dialog's thread stays free for the user's input
// however many items the removal reports.
void UninstallUIController::onProgress(std::wstring action, std::wstring item, int percent)
{
    if (options_.silent || !dialog_)
        return;
    // The item is a path from a listing, a key or a command line: data, shown as such.
    pendingLines_.push_back(joinTexts(action, shownText(item)));
    pendingPercent_ = percent;
}

void UninstallUIController::onRunSummary(RunSummary summary)
{
    summary_ = std::move(summary);
}

void UninstallUIController::showPendingProgress()
{
    if (pendingLines_.empty())
        return;
    ::SetDlgItemTextW(dialog_, IDC_MAIN_TEXT, pendingLines_.back().c_str());
    ::SendDlgItemMessageW(dialog_, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(pendingPercent_), 0);
    const HWND list = ::GetDlgItem(dialog_, IDC_DETAILS_LIST);
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    LRESULT index = LB_ERR;
    for (const std::wstring& line : pendingLines_)
        index = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    // The newest line is brought into view by scrolling the list as far as it goes. Selecting it would
    // not do: a list without selection (LBS_NOSEL) refuses to select, so it would not scroll either.
    if (index >= 0)
        ::SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    pendingLines_.clear();
}

INT_PTR CALLBACK UninstallUIController::dialogProcedure(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    UninstallUIController* self = g_uiController;
    if (!self)
        return 0;
    switch (message) {
    case WM_COMMAND:
        return self->onCommand(wParam) ? TRUE : FALSE;
    case WM_CLOSE:
        // The close box and Alt+F4, whether or not the dialog manager would turn them into Cancel.
        self->onCancelOrClose();
        return TRUE;
    case WM_TIMER:
        return self->onTimer(wParam) ? TRUE : FALSE;
    case WM_CTLCOLORSTATIC:
        return self->onCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    default:
        return 0;
    }
}

bool UninstallUIController::onCommand(WPARAM wParam)
{
    if (HIWORD(wParam) != 0)
        return false;
    switch (LOWORD(wParam)) {
    case IDOK: {
        const int current = currentState() ? currentState()->id() : 0;
        // From the click on, until the engine answers, neither button nor the close box acts: a
        // cancel now would end the main loop while the engine may already remove.
        if ((current == StateConfirm || current == StateRunningInstances) && removalAsked_)
            return true;
        if (current == StateConfirm || current == StateRunningInstances) {
            removalAsked_ = true;
            ::EnableWindow(::GetDlgItem(dialog_, IDOK), FALSE);
            allowCancel(false);
        }
        if (current == StateConfirm) {
            sendContentChoice();
            uninstallConfirmed.emit();
        }
        else if (current == StateRunningInstances)
            continueConfirmed.emit();
        else if (current == StateFinished)
            finishConfirmed.emit();
        else
            return false;
        return true;
    }
    case IDCANCEL:
        onCancelOrClose();
        return true;
    case IDC_SHOW_DETAILS:
        showControl(dialog_, IDC_SHOW_DETAILS, false);
        showControl(dialog_, IDC_DETAILS_LIST, true);
        return true;
    default:
        return false;
    }
}

// Each tick shows the items that came since the last: the newest in the progress line, all in the list.
bool UninstallUIController::onTimer(WPARAM timerId)
{
    if (timerId != kProgressTimerId)
        return false;
    showPendingProgress();
    return true;
}

INT_PTR UninstallUIController::onCtlColorStatic(HDC dc, HWND control)
{
    switch (::GetWindowLongW(control, GWL_ID)) {
    case IDC_HEADER_TITLE:
    case IDC_HEADER_SUBTITLE:
        ::SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(::GetStockObject(NULL_BRUSH));
    case IDC_HEADER_BAND:
    case IDC_HEADER_ICON:
        ::SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
    case IDC_WARNING_TEXT:
        ::SetTextColor(dc, RGB(255, 0, 0));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
    default:
        return 0;
    }
}

void UninstallUIController::onCancelOrClose()
{
    const int current = currentState() ? currentState()->id() : 0;
    if (current == StateFinished)
        finishConfirmed.emit();
    else if ((current == StateConfirm || current == StateRunningInstances) && !removalAsked_)
        cancelRequested.emit();
}

void UninstallUIController::allowCancel(bool allowed)
{
    if (allowed)
        removalAsked_ = false;
    ::EnableWindow(::GetDlgItem(dialog_, IDCANCEL), allowed ? TRUE : FALSE);
    enableCloseBox(allowed);
}

void UninstallUIController::enableCloseBox(bool enabled)
{
    if (HMENU menu = ::GetSystemMenu(dialog_, FALSE))
        ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void UninstallUIController::setButtonText(int id, const std::wstring& text)
{
    ::SetDlgItemTextW(dialog_, id, text.c_str());
}

void UninstallUIController::focusControl(int id)
{
    ::SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(dialog_, id)), TRUE);
}
