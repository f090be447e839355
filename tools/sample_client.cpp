// The demo's sample client: makes a realistic client installation in a sandbox (with neighbours that
// are not the client's), starts what a running client has, drives the uninstaller's dialog as a user
// would, and lists what is there, so the demo can show what a run changed.
//   sample_client.exe <sandbox folder> neighbours | install | inventory <file>
//   sample_client.exe <sandbox folder> start
//       the client's programs (stand-ins of the tests) and both its services from the install folder:
//       "Tavrel Web Helper Service" stops when asked, "Tavrel Client Service" ignores the stop command;
//       and another product's program that holds a file of the install folder open until `release`
//   sample_client.exe <sandbox folder> release | services
//   sample_client.exe <sandbox folder> drive-dialog <screenshot name> click|click-content|watch
//       waits for the uninstaller's dialog; with click it answers every page as a user would; at the
//       finished page it saves a screenshot under build/windows-x86/artifacts and (click) presses Finish;
//       with click-content it first ticks the confirmation page's box for the downloaded game content,
//       once measured, and saves the page so as <screenshot name> with "confirm_" before it
//   sample_client.exe <sandbox folder> interrupted-run
//       runs the uninstaller in place, silently, and ends it by force once the client's executable is
//       gone (a held shortcut keeps it busy in the next step), as a power loss would
//   sample_client.exe <sandbox folder> deployment-run <inventory file>
//       runs the uninstaller in the install folder as a deployment tool does ("/Silent /Wait"), waits
//       for it, says its exit code (Windows' own: a Unix exit status keeps only its low 8 bits) and at
//       once writes the inventory, as the tool would then check that the client is gone
//   sample_client.exe <sandbox folder> hold <file>      (the other product's program; started by start)
#include "DialogDriver.h"
#include "SampleClient.h"
#include "TestSupport.h"

#include <shlobj.h>

#include <cstdio>
#include <string>

using namespace testing_support;

namespace {

constexpr const wchar_t* kReleaseEvent = L"TavrelDemo.ReleaseHeldFile";
constexpr const wchar_t* kHoldingEvent = L"TavrelDemo.HoldingFile";
constexpr DWORD kHoldAtMostMs = 300000;
constexpr DWORD kRunAtMostMs = 180000;
// Another product's folder, outside the places the inventory lists.
constexpr const wchar_t* kOtherProductFolder = L"C:\\Other Product";

// The dialog's controls the driver looks at (resource.h of the program).
constexpr int kFinishedText = 1002;
constexpr int kSideBanner = 1009;
constexpr int kProgressBar = 1010;
constexpr int kContentBox = 1013;
constexpr int kDetailsList = 1012;

struct DemoService {
    const wchar_t* name;
    const wchar_t* program;  // in the install folder
    const wchar_t* behaviour;
};
constexpr DemoService kServices[] = {
    {L"Tavrel Web Helper Service", L"\\Services\\web_helper_service.exe", L"stop-with-hint"},
    {L"Tavrel Client Service", L"\\Services\\client_service.exe", L"ignore-stop"},
};
// Client programs by their names in the install folder; none is the client's own uninstall command.
constexpr const wchar_t* kClientPrograms[] = {L"\\KVCoreCLI.exe", L"\\Engine.exe"};

void say(const std::wstring& text)
{
    std::printf("%s\n", narrow(text).c_str());
    std::fflush(stdout);
}

// Started and left running: the demo's programs outlive this one.
bool startDetached(const std::wstring& program, const std::wstring& arguments)
{
    std::wstring commandLine = quoteArgument(program) + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

bool copyTo(const std::wstring& from, const std::wstring& to)
{
    ::SHCreateDirectoryExW(nullptr, to.substr(0, to.rfind(L'\\')).c_str(), nullptr);
    return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

DWORD serviceState(const std::wstring& name)
{
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? ::OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status = {};
    const DWORD state = service && ::QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
    if (service)
        ::CloseServiceHandle(service);
    if (manager)
        ::CloseServiceHandle(manager);
    return state;
}

bool startService(const DemoService& demo, const std::wstring& installFolder)
{
    const std::wstring program = installFolder + demo.program;
    if (!copyTo(binFolder() + L"\\test_service.exe", program))
        return false;
    ::SHCreateDirectoryExW(nullptr, kOtherProductFolder, nullptr);
    const std::wstring record = std::wstring(kOtherProductFolder) + L"\\" + demo.name + L" record.txt";
    const std::wstring command = quoteArgument(program) + L" " + quoteArgument(record) + L" " + demo.behaviour;
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return false;
    SC_HANDLE service = ::CreateServiceW(manager, demo.name, demo.name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                         SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr,
                                         nullptr, nullptr, nullptr);
    const bool started = service && ::StartServiceW(service, 0, nullptr);
    if (service)
        ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    return started && waitUntil([&] { return serviceState(demo.name) == SERVICE_RUNNING; }, 20000);
}

// The other product's program: holds the file without delete sharing until the demo releases it.
int holdFile(const std::wstring& file)
{
    const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 3;
    const HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, kReleaseEvent);
    if (const HANDLE holding = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, kHoldingEvent)) {
        ::SetEvent(holding);
        ::CloseHandle(holding);
    }
    ::WaitForSingleObject(release, kHoldAtMostMs);
    ::CloseHandle(held);
    ::CloseHandle(release);
    return 0;
}

int startClient(SampleClient& client, const std::wstring& sandbox)
{
    const std::wstring install = client.installFolder();
    for (const wchar_t* name : kClientPrograms) {
        if (!copyTo(binFolder() + L"\\standin_program.exe", install + name) || !startDetached(install + name, L""))
            return 1;
        say(L"running: " + install + name);
    }
    for (const DemoService& service : kServices) {
        if (!startService(service, install))
            return 1;
        say(L"service running: " + std::wstring(service.name) + L" (" + install + service.program + L", " +
            service.behaviour + L")");
    }
    wchar_t self[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    const std::wstring other = std::wstring(kOtherProductFolder) + L"\\OtherTool.exe";
    const std::wstring held = install + L"\\data\\world.pak";
    const HANDLE holding = ::CreateEventW(nullptr, TRUE, FALSE, kHoldingEvent);
    if (!copyTo(self, other) || !startDetached(other, quoteArgument(sandbox) + L" hold " + quoteArgument(held)) ||
        ::WaitForSingleObject(holding, 20000) != WAIT_OBJECT_0)
        return 1;
    ::CloseHandle(holding);
    say(L"another product's program " + other + L" holds " + held);
    return 0;
}

int release()
{
    const HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, kReleaseEvent);
    if (!event)
        return 1;
    ::SetEvent(event);
    ::CloseHandle(event);
    return 0;
}

int showServices()
{
    for (const DemoService& service : kServices) {
        const DWORD state = serviceState(service.name);
        say(std::wstring(service.name) + L": " +
            (state == 0 ? L"not registered" : state == SERVICE_RUNNING ? L"running" : L"registered, not running"));
    }
    return 0;
}

struct FindDialog {
    HWND found = nullptr;
};

BOOL CALLBACK findUninstallDialog(HWND window, LPARAM parameter)
{
    wchar_t className[16] = {};
    ::GetClassNameW(window, className, 16);
    if (std::wstring(className) == L"#32770" && ::IsWindowVisible(window) && ::GetDlgItem(window, kDetailsList) &&
        ::GetDlgItem(window, kSideBanner)) {
        reinterpret_cast<FindDialog*>(parameter)->found = window;
        return FALSE;
    }
    return TRUE;
}

constexpr ULONGLONG kClickAgainMs = 3000;

HWND uninstallDialog()
{
    FindDialog find;
    ::EnumWindows(findUninstallDialog, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// The pages told apart by what they show, whatever the language.
bool contentBoxTicked(HWND dialog)
{
    return ::SendDlgItemMessageW(dialog, kContentBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Ticks the content box once it is measured and says what it offered; true once it is ticked.
bool tickContentBox(HWND dialog, const std::wstring& screenshot)
{
    if (contentBoxTicked(dialog))
        return true;
    const ControlState box = readControl(dialog, kContentBox);
    if (!box.visible || !box.enabled)
        return false;
    say(L"confirmation page offers: " + box.text);
    settle(dialog);
    if (saveScreenshot(dialog, L"confirm_" + screenshot))
        say(L"screenshot: build/windows-x86/artifacts/confirm_" + screenshot);
    clickControl(dialog, kContentBox);
    return waitUntil([&] { return contentBoxTicked(dialog); }, 5000);
}

int driveDialog(const std::wstring& screenshot, bool click, bool removeContent)
{
    HWND dialog = nullptr;
    if (!waitUntil([&] { return (dialog = uninstallDialog()) != nullptr; }, kRunAtMostMs))
        return 1;
    // A click that lands before the new window takes input is lost: a page still showing a while after
    // its click is clicked again.
    ULONGLONG lastClick = 0;
    const bool finished = waitUntil(
        [&] {
            if (readControl(dialog, kSideBanner).visible)
                return true;
            const bool next = readControl(dialog, IDOK).enabled && !readControl(dialog, kProgressBar).visible;
            if (click && removeContent && next && !tickContentBox(dialog, screenshot))
                return false;
            const ULONGLONG now = ::GetTickCount64();
            if (click && next && now - lastClick > kClickAgainMs && clickControl(dialog, IDOK))
                lastClick = now;
            return false;
        },
        kRunAtMostMs);
    if (!finished)
        return 1;
    settle(dialog);
    const bool saved = saveScreenshot(dialog, screenshot);
    say(L"finished page: " + readControl(dialog, kFinishedText).text);
    if (saved)
        say(L"screenshot: build/windows-x86/artifacts/" + screenshot);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(dialog, &processId);
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (click)
        clickControl(dialog, IDOK);
    // The run ends with its dialog; the demo goes on once it has.
    if (process) {
        ::WaitForSingleObject(process, kRunAtMostMs);
        ::CloseHandle(process);
    }
    return saved ? 0 : 1;
}

int interruptedRun(SampleClient& client)
{
    const std::wstring executable = client.installFolder() + L"\\Tavrel.exe";
    const std::wstring shortcut =
        SampleClient::shellFolder(CSIDL_COMMON_STARTMENU) + L"\\Programs\\Tavrel\\Tavrel.lnk";
    const HANDLE held = ::CreateFileW(shortcut.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    ChildProcess program(programPath(), {L"/Silent", L"/Handoff"});
    const bool gone = program.started() && waitUntil([&] { return !fileExists(executable); }, kRunAtMostMs);
    if (program.started()) {
        ::TerminateProcess(program.handle(), 9);
        program.wait(60000);
    }
    ::CloseHandle(held);
    if (!gone)
        return 1;
    say(L"ended by force once " + executable + L" was gone");
    return 0;
}

int writeInventory(const SampleClient& client, const std::wstring& file);

int deploymentRun(const SampleClient& client, const std::wstring& inventoryFile)
{
    const std::wstring command = client.installFolder() + L"\\TavrelUninstall.exe";
    say(L"running \"" + command + L"\" /Silent /Wait and waiting for it");
    ChildProcess program(command, {L"/Silent", L"/Wait"});
    if (!program.started() || !program.wait(kRunAtMostMs))
        return 1;
    say(L"the command returned exit code " + std::to_wstring(program.exitCode()));
    return writeInventory(client, inventoryFile);
}

int writeInventory(const SampleClient& client, const std::wstring& file)
{
    std::string text;
    for (const std::wstring& line : client.inventory()) {
        // UTF-8, one line each, for diff.
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &bytes[0], size, nullptr, nullptr);
        text += bytes + "\n";
    }
    return writeFileBytes(file, text) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const std::wstring sandbox = argv[1];
    const std::wstring command = argv[2];
    if (command == L"hold" && argc == 4)
        return holdFile(argv[3]);
    if (command == L"release")
        return release();
    if (command == L"services")
        return showServices();
    if (command == L"drive-dialog" && argc == 5) {
        const std::wstring mode = argv[4];
        return driveDialog(argv[3], mode == L"click" || mode == L"click-content", mode == L"click-content");
    }

    SampleClient client(sandbox, SampleClient::KeepOnExit);
    if (command == L"neighbours")
        client.addNeighbours();
    else if (command == L"install")
        client.install();
    else if (command == L"start")
        return startClient(client, sandbox);
    else if (command == L"interrupted-run")
        return interruptedRun(client);
    else if (command == L"deployment-run" && argc == 4)
        return deploymentRun(client, argv[3]);
    else if (command == L"inventory" && argc == 4)
        return writeInventory(client, argv[3]);
    else
        return 2;
    return 0;
}
