// The user interface: the wizard dialog and its pages, on the main thread.
#pragma once

#include <windows.h>

struct ClientInstallInfo;
struct CommandLineOptions;

class UninstallUIController {
public:
    // The one user-interface controller, made on first call and never destroyed.
    static UninstallUIController& create(const CommandLineOptions& options, const ClientInstallInfo& install);

    // Enters the first page. Without pages yet, the run ends at once.
    void start();

    // The dialog window, or null while there is none.
    HWND dialog() const { return dialog_; }

private:
    UninstallUIController(const CommandLineOptions& options, const ClientInstallInfo& install);

    const CommandLineOptions& options_;
    const ClientInstallInfo& install_;
    HWND dialog_ = nullptr;
};
