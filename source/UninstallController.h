// The uninstall engine: checks and removal steps, on a worker thread of its own.
#pragma once

class UninstallUIController;
struct ClientInstallInfo;
struct CommandLineOptions;

class UninstallController {
public:
    UninstallController(UninstallUIController& ui, const CommandLineOptions& options,
                        const ClientInstallInfo& install);

    // Starts the worker; returns once it is ready.
    bool startThread();
    // Ends the worker, waiting a bounded time.
    void stopThread();

private:
    UninstallUIController& ui_;
    const CommandLineOptions& options_;
    const ClientInstallInfo& install_;
};
