/*
 * Builds and reads the link between the launcher and its hand-off copy. The launcher makes an
 * anonymous pipe and an inheritable handle to its own process, and names both in the /Launcher
 * argument. The copy parses and checks those handles, writes one DWORD exit code to the pipe, then
 * waits for the launcher to end. The launcher reads that DWORD, and falls back to 1603 when the
 * pipe closes without one.
 */
#include "frame/LauncherLink.h"

#include "base/HandleFacts.h"
#include "frame/ExitCodes.h"
#include "records/CommandLineOptions.h"

#include <cstdint>
#include <cwchar>

namespace {

// A handle value as the command line writes it: decimal.
std::wstring handleText(HANDLE handle)
{
    // An inherited handle keeps its value in the child, so the copy can use the number it parses
    // as its own handle.
    return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

// "<process>,<pipe>", both decimal; false for anything else.
bool parseHandles(const std::wstring& text, HANDLE& process, HANDLE& pipe)
{
    wchar_t* end = nullptr;
    const unsigned long first = std::wcstoul(text.c_str(), &end, 10);
    // For example, "412,388" passes this check, while "412" and ",388" fail here.
    if (end == text.c_str() || *end != L',')
        return false;
    const wchar_t* second = end + 1;
    const unsigned long other = std::wcstoul(second, &end, 10);
    // Trailing text such as "412,388x" and zero values are rejected.
    if (end == second || *end != L'\0' || first == 0 || other == 0)
        return false;
    process = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(first));
    pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(other));
    return true;
}

}  // namespace

bool makeLauncherHandles(WaitedCopy& copy, LauncherHandles& handles, std::wstring& argument)
{
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (!::CreatePipe(&reader, &writer, nullptr, 0))
        return false;
    // Ownership passes at once, so both pipe ends are closed if a later step fails.
    copy.result.reset(reader);
    handles.resultWriter.reset(writer);
    HANDLE self = nullptr;
    // Only the writer and the process handle are made inheritable; the reader stays in the
    // launcher. SYNCHRONIZE and limited query rights are enough for the copy to wait on the
    // launcher and read its image path.
    if (!::SetHandleInformation(writer, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
        !::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self,
                           SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        return false;
    handles.process.reset(self);
    argument = L"/Launcher:" + handleText(self) + L"," + handleText(writer);
    return true;
}

int waitForCopyResult(WaitedCopy& copy)
{
    DWORD code = 0;
    DWORD read = 0;
    // A failed or short read means the copy closed the pipe without reporting. Waiting on its
    // process then keeps the launcher until the copy has ended.
    if (copy.result && ::ReadFile(copy.result.get(), &code, sizeof code, &read, nullptr) && read == sizeof code)
        return static_cast<int>(code);
    ::WaitForSingleObject(copy.process.get(), INFINITE);
    return kExitRemovalFailed;
}

LauncherLink::LauncherLink(const CommandLineOptions& options)
{
    HANDLE process = nullptr;
    HANDLE pipe = nullptr;
    if (!options.handoff || !options.wait || !parseHandles(options.launcher, process, pipe))
        return;
    const DWORD processId = ::GetProcessId(process);
    // A zero id means the handle names no process, and this process's own id would have the copy
    // wait on itself.
    if (processId == 0 || processId == ::GetCurrentProcessId() || ::GetFileType(pipe) != FILE_TYPE_PIPE)
        return;
    process_.reset(process);
    result_.reset(pipe);
    // The programs this run starts (the client's uninstallers) must not keep the pipe open.
    ::SetHandleInformation(process, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0);
}

DWORD LauncherLink::processId() const
{
    return process_ ? ::GetProcessId(process_.get()) : 0;
}

std::wstring LauncherLink::imagePath() const
{
    return process_ ? processImagePath(process_.get()) : std::wstring();
}

void LauncherLink::report(int exitCode)
{
    if (!result_)
        return;
    // The code crosses the pipe as 32 bits and is cast back to int in waitForCopyResult.
    const DWORD code = static_cast<DWORD>(exitCode);
    DWORD written = 0;
    ::WriteFile(result_.get(), &code, sizeof code, &written, nullptr);
    // Closing the writer makes later reports return early and ends the launcher's read.
    result_.reset();
}

bool LauncherLink::waitForExit(DWORD timeoutMs) const
{
    // An unconnected link has no launcher to wait for and answers as if it had ended.
    return !process_ || ::WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0;
}
