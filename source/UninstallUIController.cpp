/*
 * Builds the wizard's page state machine once, in a single heap object reached through create and
 * instance. Each state's entered signal runs one handler here, and named signals move the machine
 * between states: initial to confirm, confirm to running instances, progress or done, running
 * instances to progress or done, progress to finished, finished to done. The done state has no
 * transitions out, and its handler posts the quit message that ends the thread's message loop.
 */
#include "UninstallUIController.h"

#include "CommandLineOptions.h"

namespace {

// Set by the first create and never reset or deleted; instance returns null until then.
UninstallUIController* g_uiController = nullptr;

}  // namespace

UninstallUIController& UninstallUIController::create(const CommandLineOptions& options,
                                                     const ClientInstallInfo& install)
{
    // Later calls return the existing controller and ignore their arguments.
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
    buildMachine();
}

void UninstallUIController::buildMachine()
{
    UninstallState& initial = state(StateInitial);
    UninstallState& confirm = state(StateConfirm);
    UninstallState& running = state(StateRunningInstances);
    UninstallState& progress = state(StateProgress);
    UninstallState& finished = state(StateFinished);
    UninstallState& done = state(StateDone);
    // The machine starts in initial, whose handler emits initialized, the signal that leads to
    // confirm.
    setInitialState(initial);

    initial.entered.connect(this, this, &UninstallUIController::onInitial);
    confirm.entered.connect(this, this, &UninstallUIController::onConfirm);
    running.entered.connect(this, this, &UninstallUIController::onRunningInstances);
    progress.entered.connect(this, this, &UninstallUIController::onProgressPage);
    finished.entered.connect(this, this, &UninstallUIController::onFinished);
    done.entered.connect(this, this, &UninstallUIController::onDone);

    initial.addTransition(initialized, confirm);
    confirm.addTransition(instancesDetected, running);
    confirm.addTransition(uninstallStarted, progress);
    confirm.addTransition(cancelRequested, done);
    running.addTransition(uninstallStarted, progress);
    running.addTransition(cancelRequested, done);
    progress.addTransition(uninstallFinished, finished);
    finished.addTransition(finishConfirmed, done);
}

void UninstallUIController::onInitial()
{
    initialized.emit();
}

// Until the dialog exists, every page confirms itself, as in Silent mode.
void UninstallUIController::onConfirm()
{
    uninstallConfirmed.emit();
}

void UninstallUIController::onRunningInstances()
{
    continueConfirmed.emit();
}

void UninstallUIController::onProgressPage()
{
}

void UninstallUIController::onFinished()
{
    finishConfirmed.emit();
}

// Ends the calling thread's message loop with exit code 0.
void UninstallUIController::onDone()
{
    ::PostQuitMessage(0);
}

void UninstallUIController::onProgress(std::wstring, std::wstring, int)
{
}
