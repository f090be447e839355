/*
 * Applies the refusal rule and carries out each ending. endingRefusal judges ids through
 * refusalOfId, then the critical mark; isThisRunOrItsLauncher asks the id part alone. endProcess
 * checks the rule right before TerminateProcess, and endJob refuses a job holding this program or
 * the launcher. killProcess adds logging around endProcess and keeps the system's error as the
 * last error.
 */
#include "utilities/ProcessEnding.h"

#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"

#include <initializer_list>

namespace {

// The id of the process the handle is open on; 0 where the handle does not tell it.
DWORD idThroughHandle(HANDLE process)
{
    return process ? ::GetProcessId(process) : 0;
}

bool isInJob(HANDLE process, HANDLE job)
{
    BOOL inJob = FALSE;
    return process && ::IsProcessInJob(process, job, &inJob) && inJob;
}

// The part of the rule an id decides. 0 is no process: the handle told no id, or no launcher waits.
EndingRefusal refusalOfId(DWORD id, const SparedProcesses& spared)
{
    if (id == 0)
        return EndingRefusal::None;
    if (id == spared.thisProgram)
        return EndingRefusal::ThisProgram;
    if (id == spared.launcher)
        return EndingRefusal::WaitingLauncher;
    return EndingRefusal::None;
}

const wchar_t* refusalText(EndingRefusal refusal)
{
    switch (refusal) {
    case EndingRefusal::ThisProgram:
        return L"Can't kill self.";
    case EndingRefusal::WaitingLauncher:
        return L"The launcher waits for this run.";
    case EndingRefusal::Critical:
        return L"Critical process, left running.";
    case EndingRefusal::None:
        break;
    }
    return L"";
}

}  // namespace

bool isThisRunOrItsLauncher(DWORD processId, const SparedProcesses& spared)
{
    return refusalOfId(processId, spared) != EndingRefusal::None;
}

EndingRefusal endingRefusal(HANDLE process, DWORD processId, const SparedProcesses& spared)
{
    // Both the id read through the handle and the given id are judged. Example: the handle tells 0
    // and processId equals spared.launcher, so the second pass returns WaitingLauncher.
    for (const DWORD id : {idThroughHandle(process), processId}) {
        const EndingRefusal refusal = refusalOfId(id, spared);
        if (refusal != EndingRefusal::None)
            return refusal;
    }
    // Checked after the ids, so a spared process reports its id reason; a null handle skips the
    // mark.
    if (process && isCriticalProcess(process))
        return EndingRefusal::Critical;
    return EndingRefusal::None;
}

bool isCriticalProcess(HANDLE process)
{
    // Bound at run time: kernel32 has it from Windows 8.1 on only.
    using IsProcessCriticalFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up once and kept in the static; where kernel32 lacks the export, every process reads
    // as not critical.
    static const auto isProcessCritical = reinterpret_cast<IsProcessCriticalFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsProcessCritical")));
    BOOL critical = FALSE;
    return isProcessCritical && isProcessCritical(process, &critical) && critical;
}

bool endProcess(HANDLE process, DWORD processId, const SparedProcesses& spared)
{
    if (endingRefusal(process, processId, spared) != EndingRefusal::None) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return ::TerminateProcess(process, 0) != FALSE;
}

bool endJob(HANDLE job, const SparedProcesses& spared)
{
    const DWORD launcher = spared.launcher;
    // A launcher id of 0, or one that cannot be opened, leaves a null handle, which isInJob reads
    // as not in the job.
    const UniqueKernelHandle launcherProcess(
        launcher != 0 ? ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, launcher) : nullptr);
    // TerminateJobObject would end this program or the launcher along with the rest.
    if (isInJob(::GetCurrentProcess(), job) || isInJob(launcherProcess.get(), job)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return ::TerminateJobObject(job, 0) != FALSE;
}

bool killProcess(DWORD processId, const SparedProcesses& spared)
{
    // Query access lets the rule read the critical mark; a process that grants termination alone is
    // still ended as before, judged by its id.
    UniqueKernelHandle process(
        ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    // With termination access alone the critical mark cannot be read, so only the id rule judges.
    if (!process)
        process.reset(::OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    if (!process) {
        // Saved before logging, which may change it, so the caller still reads the open's failure.
        const DWORD error = ::GetLastError();
        LOG_ERROR("killProcess") << L"Unable to open process for termination: " << static_cast<int>(processId)
                                 << L" ; " << error;
        ::SetLastError(error);
        return false;
    }
    return killProcess(process.get(), processId, spared);
}

bool killProcess(HANDLE process, DWORD processId, const SparedProcesses& spared)
{
    const int id = static_cast<int>(processId);
    // Checked here too so the refusal is logged with its reason; endProcess would report only
    // ERROR_ACCESS_DENIED.
    const EndingRefusal refusal = endingRefusal(process, processId, spared);
    if (refusal != EndingRefusal::None) {
        LOG_ERROR("killProcess") << L"Unable to kill process: " << id << L" ; " << refusalText(refusal);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!endProcess(process, processId, spared)) {
        const DWORD error = ::GetLastError();
        LOG_ERROR("killProcess") << L"Unable to kill process: " << id << L" ; " << error;
        ::SetLastError(error);
        return false;
    }
    LOG_EVENT("killProcess") << L"Killed process PID: " << id;
    return true;
}
