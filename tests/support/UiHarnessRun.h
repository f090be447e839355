// ui_harness started by a test: its dialog, its record of the signals the interface sent, its end.
#pragma once

#include "DialogDriver.h"
#include "TestSupport.h"
#include "UiHarnessCommands.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class UiHarnessRun {
public:
    explicit UiHarnessRun(const std::vector<std::wstring>& arguments)
    {
        std::vector<std::wstring> all = arguments;
        all.push_back(L"/Record:" + recordPath());
        child_ = std::make_unique<ChildProcess>(binFolder() + L"\\ui_harness.exe", all);
    }

    bool started() const { return child_->started(); }
    DWORD processId() const { return ::GetProcessId(child_->handle()); }
    HWND waitForDialog() { return dialog_ = testing_support::waitForDialog(processId()); }
    HWND dialog() const { return dialog_; }

    // Steers the stand-in engine through the dialog's thread.
    bool command(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostThreadMessageW(::GetWindowThreadProcessId(dialog_, nullptr), message, wParam, lParam) != FALSE;
    }

    // True once the harness has ended by itself; otherwise says so on the test's output.
    bool ends(DWORD timeoutMs = kDialogWaitMs)
    {
        if (child_->wait(timeoutMs))
            return true;
        std::fprintf(stderr, "Waited %lu ms for ui_harness.exe to end by itself; it still ran.\n",
                     static_cast<unsigned long>(timeoutMs));
        return false;
    }
    DWORD exitCode() const { return child_->exitCode(); }
    std::vector<std::string> record() const { return splitLines(readFileBytes(recordPath())); }

private:
    std::wstring recordPath() const { return scratch_ / L"record.txt"; }

    ScratchFolder scratch_;
    std::unique_ptr<ChildProcess> child_;
    HWND dialog_ = nullptr;
};

}  // namespace testing_support
