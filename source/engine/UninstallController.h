// The uninstall engine: a state machine that lives on a worker thread of its own. The entry builds it
// on the main thread and starts its worker; the user interface's answers arrive as delayed calls, and
// every check and removal step runs inside the entry actions of its states, on the worker. It reaches
// the user interface only through signals. It does not own the options, the installation record or
// the user-interface controller; they outlive it.
#pragma once

#include "engine/InstallFolderGate.h"
#include "engine/ProgressPacer.h"
#include "engine/RemovalTally.h"
#include "events/Signal.h"
#include "base/UniqueHandle.h"
#include "events/UninstallStateMachine.h"
#include "removal/FolderHandles.h"
#include "utilities/LaunchedProgram.h"
#include "utilities/RegistryKey.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FileTarget;
class LauncherImage;
class TreeWalk;
struct TreeRoot;
class UninstallUIController;
struct ClientInstallInfo;
struct CommandLineOptions;

class UninstallController : public UninstallStateMachine {
public:
    enum StateId : int {
        StateWaiting = 2000,
        StateCheckingInstances = 2001,
        StateWaitingForUser = 2002,
        StateStoppingProcesses = 2003,
        StateRemoving = 2004,
        StateDone = 2005,
    };

    // On the main thread. Connects the user interface's answers to this machine and this machine's
    // progress to the user interface. launcherImage: the executable of a launcher waiting for this run,
    // which the tree removals pass over (LauncherImage.h); the entry owns it, and there is none when no
    // launcher waits. spared: this program and the launcher waiting for this run, which no step may end
    // (ProcessEnding.h); the run's tally keeps it.
    UninstallController(UninstallUIController& ui, const CommandLineOptions& options,
                        const ClientInstallInfo& install, LauncherImage* launcherImage = nullptr,
                        const SparedProcesses& spared = SparedProcesses());
    // After stopThread only.
    ~UninstallController() override;

    Signal<> startRequested;
    Signal<> noInstancesFound;
    Signal<> instancesFound;
    Signal<> continueRequested;
    Signal<> processesStopped;
    Signal<std::wstring, std::wstring, int> stepProgress;  // action text, item, percent
    Signal<> stepsCompleted;
    // Emitted before the finished page with what the removal left and kept (never in Simulate mode,
    // which removes and keeps nothing): the page tells the user from it.
    Signal<RunSummary> runSummary;
    // The downloaded game content the removal would keep, measured for the confirmation page: its size
    // in bytes and the folder that holds it (GameContent.cpp).
    Signal<unsigned long long, std::wstring> keptContentMeasured;

    // Starts the worker and waits up to 1000 ms until it takes posted calls. False when no worker
    // runs afterwards (it could not be made, or was not ready in time and was stopped); the engine then
    // belongs to no thread, so nothing that reaches it later runs it. A second call while the worker
    // runs does nothing and returns true.
    bool startThread();
    // Ends the worker: WM_QUIT, then waits for it, taking the calling thread's messages meanwhile. A
    // worker that removes (from the stopping of the client's programs to the end of the removal), and
    // one that never became ready, are waited for to their end; any other is ended by force after
    // 5000 ms. Nothing when there is none.
    void stopThread();
    // The worker's body: runs the delayed calls posted to it until WM_QUIT. Returns 0.
    int exec();

    // One progress item of the removal: counted in the counting pass, reported in the real pass.
    bool reportProgress(const std::wstring& action, const std::wstring& item);

    // Seams for tests, set before the worker starts: the running-instance check (so that copies of the
    // client can "run"; while it is set, the machine's processes and services are neither looked at nor
    // stopped), and a step run after the removal steps of each pass (so that a test can report
    // progress items or keep the worker busy).
    using InstanceCheck = bool (*)(const ClientInstallInfo& install);
    static void setInstanceCheckForTesting(InstanceCheck check);
    using ExtraStep = void (*)(UninstallController& controller);
    static void setExtraStepForTesting(ExtraStep step);
    // A call after each row of the registry step in the real pass, with the row's key path and value
    // name (empty for a key): so that a test can end the run at a known row.
    using RegistryRowDone = void (*)(const std::wstring& keyPath, const std::wstring& valueName);
    static void setRegistryRowDoneForTesting(RegistryRowDone hook);
    // Whether the passes run the real removal steps; a harness that only drives the flow turns them off,
    // so that it touches nothing of the machine.
    static void setRemovalStepsForTesting(bool run);
    // Whether the client's services are removed although the running-instance check is stood in for:
    // for a test that made client services of its own.
    static void setServiceRemovalForTesting(bool run);
    // A pause before the measuring of the game content, given way to as the measuring gives way: for a
    // test that cancels while the engine still measures.
    static void setMeasuringPauseForTesting(DWORD pauseMs);

    bool isCountingPass() const { return countingPass_; }

    // What the run left for the restart and in place: the steps add to it on the worker; the entry
    // reads it once the worker has stopped.
    RemovalTally& tally() { return tally_; }
    const RemovalTally& tally() const { return tally_; }

private:
    void buildMachine();
    void onCheckInstances();
    void onInstancesFound();
    void onStopProcesses();
    void onUninstall();
    void onFinished();
    // stopThread's wait: true once the worker has ended, false when it is to be ended by force (a ready
    // worker that does not remove, after 5000 ms).
    bool waitForWorker();

    // Running copies (RunningInstances.cpp).
    bool checkForRunningInstances();
    bool overlayModuleLoaded();

    // Stopping the client's programs and services (ProcessStopping.cpp).
    bool killRunningCoreServer();
    void stopClientServices();
    void leaveServicesNotDeleted();

    // The order of the removal steps (RemovalOrder.cpp), above the step files.
    void performUninstallSteps();

    // Counted progress (CountedProgress.cpp), below the step files. The operations ending in "Progress"
    // report one item each: counted in the counting pass, logged and paused instead of acting under
    // Simulate, done otherwise. Each is true when the item is gone (or was only counted or simulated).
    bool deleteFileProgress(const std::wstring& path);
    bool deleteFileProgress(const FileTarget& target);
    // Reports a file item; true when the real pass is to delete it (not counting, not simulating).
    bool fileItemToDelete(const std::wstring& path);
    // Reports a folder item; true when the real pass is to remove it.
    bool folderItemToRemove(const std::wstring& path);
    bool deletePathProgress(const TreeRoot& root, std::vector<std::wstring> keepSuffixes,
                            std::vector<std::wstring> keepFolders);
    bool removeFolderProgress(const TreeRoot& root);
    // The same for a walked root, removed through the walk's handles when it is empty.
    bool removeFolderProgress(TreeWalk& walk);
    bool deleteRegKeyProgress(RegistryKey key);
    bool deleteRegTreeProgress(RegistryKey key);
    bool deleteKeyProgress(RegistryKey key, bool recursive);
    bool deleteRegValueProgress(RegistryKey key, const std::wstring& valueName);

    // The player's choice about the downloaded game content (GameContent.cpp). The slots run on the
    // worker: the measuring asked for by the confirmation page, and the choice the page sends before its
    // go-ahead.
    void measureKeptContent();
    void onRemoveContentChosen(bool remove);
    // Whether a call waits for the worker (the go-ahead, or the stop): the measuring gives way to it,
    // looking now and then as it walks.
    static bool callWaiting();
    static std::function<bool()> measuringGivesWay();
    // Logs what the data folders' rows kept, or removed at the user's choice, or in Simulate mode
    // would remove; after the rows.
    void reportGameContent(unsigned long long keptBefore);
    // Deletes a file named by its path and adds its size to what the run removed; true when it went.
    bool deleteNamedFile(const FileTarget& target);

    // The file-system steps (FileRemovalSteps.cpp).
    void unpinFromStartMenu();
    void deleteClientLibraries();
    void removeCacheFolder();
    void clearCacheFiles(TreeWalk& walk);
    void removeEmptyParents(TreeWalk& walk);
    void removeDataFolders();
    void removeBaseInstallFolder(const std::wstring& folder);
    // Refuses a folder a client setting names, with the Warning, in the real pass; it stays, counted
    // unless it lies in an install folder whose files were counted as left.
    void refuseSettingFolder(const char* function, const std::wstring& folder);
    // An item that stays, named and counted in the real pass (named only, under Simulate).
    void leaveItem(const char* function, const wchar_t* reason, const std::wstring& path);
    // The sizes of the files the data folders' rows would keep, walked only reading; complete false
    // when the walk gave way to a waiting call.
    unsigned long long measureKeptRows(bool& complete);
    void removeLogs();
    bool deleteLogPages(const TreeRoot& logs, const std::wstring& logId);
    void removePreferencesFile();
    void removeInstallFolder();
    void removeStartMenuFolder();
    void removeDesktopShortcut();

    // The registry steps (RegistryRemovalSteps.cpp).
    void removeRegistryEntries();
    void deleteKeyIfEmpty(RegistryKey key);
    // Writes the record of a removal under way with the install folder's place, which the gate pins
    // (RemovalRecord.h).
    void recordRemovalBegun();

    // Companion uninstallers (CompanionUninstallers.cpp). execProgress reports the command as one
    // progress item and starts it in the real pass; in Simulate mode it starts nothing and hands back
    // a signalled event instead. The program, when asked for, is the caller's to wait for.
    bool execProgress(const ArgumentList& arguments, LaunchedProgram* program);
    void waitForStartedProgram(LaunchedProgram& program) const;
    void runClientUninstallCommand();
    void runDownloadManagerUninstallers();
    friend struct CompanionStepsForTesting;  // a test harness runs these steps alone

    static InstanceCheck instanceCheckForTesting_;
    static ExtraStep extraStepForTesting_;
    static RegistryRowDone registryRowDoneForTesting_;
    static bool removalStepsForTesting_;
    static bool serviceRemovalForTesting_;
    static DWORD measuringPauseForTesting_;

    const CommandLineOptions& options_;
    const ClientInstallInfo& install_;
    UninstallUIController& ui_;
    LauncherImage* const launcherImage_;
    RemovalTally tally_;
    UniqueKernelHandle thread_;
    DWORD threadId_ = 0;
    UniqueKernelHandle readyEvent_;
    // Whether a step may act in the install folder, with the place it keeps to; it adds the client's
    // files it passes over to tally_.
    InstallFolderGate installFolder_;
    bool countingPass_ = false;
    int stepTotal_ = 0;
    int stepCounter_ = 0;
    ProgressPacer progressPacer_;
    // The worker is stopping the client's programs or removing; written on the worker, read by stopThread.
    std::atomic<bool> removing_{false};
    // stopThread asked the worker to end; read by a worker that had no message queue yet.
    std::atomic<bool> quitRequested_{false};
    // The downloaded game content goes too: the option, or the box of the confirmation page, whose
    // choice arrives on the worker before the go-ahead. Read and written on the worker only.
    bool removeGameContent_ = false;
};
