#include "utilities/LaunchedProgram.h"

#include "logger/LogService_win.h"
#include "utilities/ProcessEnding.h"

namespace {

// How often the job's process count is read when no completion message wakes the wait: the system
// does not promise to deliver every message.
constexpr DWORD kPollMs = 100;

// A job and its completion port, ready before the process exists. Empty handles when the system
// refuses either; the error is then the last error.
bool makeJob(UniqueKernelHandle& job, UniqueKernelHandle& port)
{
    job.reset(::CreateJobObjectW(nullptr, nullptr));
    if (!job)
        return false;
    // Whatever is still running when the job's last handle closes ends with it: a companion that hangs
    // must not outlive an uninstaller that was itself ended, and hold files the next run removes. No
    // breakaway is allowed: a program started with this run's rights (or a user's program started by it)
    // could otherwise leave a process of its own running past its time limit and the run.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    port.reset(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (port) {
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {};
        association.CompletionKey = job.get();
        association.CompletionPort = port.get();
        if (!::SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                                       sizeof association))
            port.reset();  // the wait then only polls
    }
    return true;
}

DWORD activeProcesses(HANDLE job)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr))
        return ~0u;  // unknown: keep waiting until the deadline
    return accounting.ActiveProcesses;
}

}  // namespace

bool launch(const ArgumentList& arguments, LaunchedProgram& program, HANDLE token)
{
    program = LaunchedProgram();
    UniqueKernelHandle job;
    UniqueKernelHandle port;
    DWORD jobError = ERROR_SUCCESS;
    if (!makeJob(job, port))
        jobError = ::GetLastError();

    // Suspended until it is in the job, so that not even its first child can start outside it.
    UniqueKernelHandle process;
    UniqueKernelHandle thread;
    if (!createProcess(arguments, CREATE_SUSPENDED, process, thread, token, StartEnvironment::MadeForUser))
        return false;
    if (job && !::AssignProcessToJobObject(job.get(), process.get())) {
        jobError = ::GetLastError();
        job.reset();
        port.reset();
    }
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        LOG_ERROR("launch") << L"Unable to resume the started program (" << ::GetLastError() << L")";
        // The process was made here and never ran: no launcher to spare.
        endProcess(process.get(), ::GetProcessId(process.get()), SparedProcesses());
        return false;
    }
    if (!job)
        LOG_WARNING("launch") << L"Unable to follow the processes the program starts (" << jobError
                              << L"); waiting for the program alone";
    program.process_ = std::move(process);
    program.job_ = std::move(job);
    program.port_ = std::move(port);
    return true;
}

bool LaunchedProgram::waitOrEnd(DWORD waitMs, DWORD endWaitMs, const SparedProcesses& spared)
{
    if (!valid())
        return true;
    if (waitForAll(waitMs))
        return true;
    LOG_WARNING("LaunchedProgram::waitOrEnd")
        << L"Ending a started program still running after " << static_cast<unsigned long>(waitMs) << L" ms";
    endAll(spared);
    return waitForAll(endWaitMs);
}

bool LaunchedProgram::waitForAll(DWORD timeoutMs) const
{
    if (!job_)
        return ::WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0;

    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (activeProcesses(job_.get()) == 0)
            return true;
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline)
            return false;
        const DWORD slice = static_cast<DWORD>(deadline - now < kPollMs ? deadline - now : kPollMs);
        if (!port_) {
            ::Sleep(slice);
            continue;
        }
        // Any message (a process started or ended) is a reason to count again.
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        ::GetQueuedCompletionStatus(port_.get(), &message, &key, &detail, slice);
    }
}

void LaunchedProgram::endAll(const SparedProcesses& spared) const
{
    if (job_)
        endJob(job_.get(), spared);
    else
        endProcess(process_.get(), ::GetProcessId(process_.get()), spared);
}
