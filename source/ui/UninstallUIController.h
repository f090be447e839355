// The user interface: a small wizard dialog whose pages are the states of this machine, on the main
// thread. Pages follow the user's buttons and the engine's signals, which arrive as delayed calls. In
// Silent mode the same machine runs without any window: every page confirms itself at once. Reaching
// the final state ends the main message loop. The dialog is made on the first confirmation page and
// lives until the process ends; the dialog procedure reaches the one controller through instance().
#pragma once

#include "events/Signal.h"
#include "events/UninstallStateMachine.h"
#include "ui/RunSummary.h"

#include <windows.h>

#include <string>
#include <vector>

struct ClientInstallInfo;
struct CommandLineOptions;

class UninstallUIController : public UninstallStateMachine {
public:
    enum StateId : int {
        StateInitial = 1000,
        StateConfirm = 1001,
        StateRunningInstances = 1002,
        StateProgress = 1003,
        StateFinished = 1004,
        StateDone = 1005,
    };

    // The one user-interface controller of the process, made on the first call and never destroyed;
    // later calls return it unchanged.
    static UninstallUIController& create(const CommandLineOptions& options, const ClientInstallInfo& install);
    // Null until create.
    static UninstallUIController* instance();

    Signal<> initialized;
    Signal<> instancesDetected;   // emitted by the engine: copies of the client are running
    Signal<> uninstallStarted;    // emitted by the engine: the removal begins
    Signal<> uninstallFinished;   // emitted by the engine: the removal is done
    Signal<> uninstallConfirmed;  // the user's go-ahead; chained to the engine
    Signal<> continueConfirmed;   // go on although copies run; chained to the engine
    Signal<> finishConfirmed;
    Signal<> cancelRequested;
    // The confirmation page shows: the engine measures the downloaded game content it would keep.
    Signal<> keptContentMeasureRequested;
    // The confirmation page's box, sent right before the go-ahead while the box can be used: whether
    // the downloaded game content goes too.
    Signal<bool> removeContentChosen;

    // The slot of the engine's progress: action text, item, percent of the whole removal.
    void onProgress(std::wstring action, std::wstring item, int percent);
    // The slot of the engine's summary of what the removal left and kept, before the finished page:
    // the page tells that a restart completes the removal, that the log lists what stayed, and what
    // was kept where.
    void onRunSummary(RunSummary summary);
    // The slot of the engine's measuring: the box offers the content's removal with its size and
    // folder, or goes when there is none (ContentChoice.cpp).
    void onKeptContentMeasured(unsigned long long bytes, std::wstring folder);

    // The dialog window, or null while there is none (always in Silent mode).
    HWND dialog() const { return dialog_; }

private:
    UninstallUIController(const CommandLineOptions& options, const ClientInstallInfo& install);

    // The header band reaches this far (pixels at 96 DPI) past the client area, so only its bottom
    // border shows; on every page.
    static constexpr int kBandOverhang = 5;
    // The timer that shows the progress items gathered since its last tick.
    static constexpr UINT_PTR kProgressTimerId = 1;

    static INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    void buildMachine();
    void onInitial();
    void onConfirm();
    void onRunningInstances();
    void onProgressPage();
    void onFinished();
    void onDone();

    // The confirmation page's parts: the dialog and its fixed furniture, then the page's texts.
    bool createDialog();
    void layOutHeaderAndFooter();
    void makeFonts();
    void showConfirmTexts();
    // The confirmation page's box for the downloaded game content (ContentChoice.cpp): shown, unusable
    // and reading "measuring" until the engine's measuring answers; its text fitted under the warning.
    void showContentChoice();
    void setContentChoiceText(const std::wstring& text);
    // Sends the box's choice when it can be used; before the go-ahead.
    void sendContentChoice();
    // The progress page's controls, stacked under the progress line.
    void layOutProgressControls();
    // The finished page's parts (FinishedPage.cpp).
    int layOutFinishedBand();
    void showFinishedTexts();
    void showSideBanner(int height);

    // Dialog messages; each returns true when it handled the message.
    bool onCommand(WPARAM wParam);
    // Cancel, Esc and the close box: they end the run only before the removal was asked for, and on
    // the finished page as Finish does; from the click on Uninstall (or Next) until the finished page
    // they do nothing.
    void onCancelOrClose();
    // Enables or disables Cancel with the close box; allowing them also forgets an earlier go-ahead.
    void allowCancel(bool allowed);
    void enableCloseBox(bool enabled);
    bool onTimer(WPARAM timerId);
    void showPendingProgress();
    INT_PTR onCtlColorStatic(HDC dc, HWND control);

    void setButtonText(int id, const std::wstring& text);
    void focusControl(int id);

    const CommandLineOptions& options_;
    const ClientInstallInfo& install_;
    HWND dialog_ = nullptr;
    // The icon is shared (LoadIconW); the banner and the fonts live as long as the process, like this
    // controller, and are never deleted.
    HICON appIcon_ = nullptr;
    HICON smallAppIcon_ = nullptr;
    HBITMAP sideBanner_ = nullptr;
    HFONT boldFont_ = nullptr;
    HFONT largeBoldFont_ = nullptr;
    std::vector<std::wstring> pendingLines_;  // progress items not shown yet, oldest first
    int pendingPercent_ = 0;
    bool removalAsked_ = false;  // Uninstall (or Next) was clicked; the engine has not answered yet
    RunSummary summary_;
};
