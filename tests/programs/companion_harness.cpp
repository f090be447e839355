// Runs the engine's companion-uninstaller steps alone, on the main thread, for a client installed in
// a folder the test made, and writes what happened to a trace file:
//   companion_harness.exe <trace file> <install folder> [/Simulate] [--counting] [--finishing]
// (--finishing: the run finishes an interrupted removal, as when the client's executable is gone.)
// Trace lines: every progress item ("progress <action>|<item>|<percent>"), and after each step the
// number of processes still running from the install folder and the files it then holds
// ("after client: running N; files a,b"), and the number of items counted ("items N"). The log goes to <TMP>\Tavrel as the program's does.
#include "engine/UninstallController.h"
#include "frame/ProgramEnvironment.h"
#include "languages/UninstallTranslator.h"
#include "records/ClientInstallInfo.h"
#include "records/CommandLineOptions.h"
#include "removal/RemovalRecord.h"
#include "ui/UninstallUIController.h"

#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

struct CompanionStepsForTesting {
    static void setCountingPass(UninstallController& controller, bool counting) { controller.countingPass_ = counting; }
    static int counted(const UninstallController& controller) { return controller.stepCounter_; }
    static void runClientStep(UninstallController& controller) { controller.runClientUninstallCommand(); }
    static void runDownloadManagerStep(UninstallController& controller)
    {
        controller.runDownloadManagerUninstallers();
    }
};

namespace {

HANDLE g_trace = INVALID_HANDLE_VALUE;

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

void trace(const std::string& line)
{
    const std::string text = line + "\r\n";
    DWORD written = 0;
    ::WriteFile(g_trace, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

struct ProgressObserver : BaseObject {
    void progress(std::wstring action, std::wstring item, int percent)
    {
        trace("progress " + narrow(action) + "|" + narrow(item) + "|" + std::to_string(percent));
    }
};

// Processes whose image lies in the folder: the stand-ins and whatever they started.
int processesRunningFrom(const std::wstring& folder)
{
    const std::wstring prefix = folder + L"\\";
    int count = 0;
    const UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        const UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        wchar_t image[MAX_PATH * 2] = {};
        DWORD size = MAX_PATH * 2;
        if (process && ::QueryFullProcessImageNameW(process.get(), 0, image, &size) &&
            ::CompareStringOrdinal(image, static_cast<int>(prefix.size()), prefix.c_str(), -1, TRUE) == CSTR_EQUAL)
            ++count;
    }
    return count;
}

std::string filesIn(const std::wstring& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (find) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(narrow(data.cFileName));
        } while (::FindNextFileW(find.get(), &data));
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ",") + name;
    return text;
}

void traceAfter(const char* step, const std::wstring& folder)
{
    trace(std::string("after ") + step + ": running " + std::to_string(processesRunningFrom(folder)) + "; files " +
          filesIn(folder));
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    g_trace = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::wstring installFolder = argv[2];
    bool counting = false;
    bool finishing = false;
    for (int i = 3; i < argc; ++i) {
        counting = counting || std::wstring(argv[i]) == L"--counting";
        finishing = finishing || std::wstring(argv[i]) == L"--finishing";
    }

    const CommandLineOptions options;
    setUpLog();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);  // the language tables need it
    UninstallTranslator::instance().init(L"en_US");
    ClientInstallInfo install(installFolder, L"", L"");
    install.finishesInterruptedRemoval = finishing;
    if (finishing) {
        // As the lookup finds it: the install folder still the one whose removal began.
        install.removalFolder = currentFolderPlace(installFolder);
        install.interruptedFolder = RecordedFolder::Same;
    }
    UninstallUIController& ui = UninstallUIController::create(options, install);
    {
        UninstallController controller(ui, options, install);
        ProgressObserver observer;
        controller.stepProgress.connect(&observer, &observer, &ProgressObserver::progress);
        CompanionStepsForTesting::setCountingPass(controller, counting);
        CompanionStepsForTesting::runClientStep(controller);
        traceAfter("client", installFolder);
        CompanionStepsForTesting::runDownloadManagerStep(controller);
        traceAfter("download manager", installFolder);
        trace("items " + std::to_string(CompanionStepsForTesting::counted(controller)));
    }
    ::CloseHandle(g_trace);
    return 0;
}
