// Ending processes. Every process this program ends is ended here: the client's programs it stops
// before the removal, the holders of a file the Restart Manager names, and the companion programs
// (with their jobs) that outlive their time limits. Nothing else calls TerminateProcess or
// TerminateJobObject.
//
// The threat: the program runs elevated and ends processes it found by a name, a path or a file they
// hold, all of which an unelevated user or the system can arrange. Ended by mistake, this program
// would stop mid-removal; the launcher waiting for this run (a deployment tool's command, run from the
// install folder) would report a result before the removal had begun; a process the system marks
// critical would stop Windows. And a process id names another process once its process has ended: a
// process found by its id and ended later by that id may by then be someone else's.
//
// The defence: one refusal rule, checked right before every termination: never this program, never the
// launcher waiting for this run, never a process the system marks critical. The running-copies check
// asks the same rule, so what may never be ended is never counted as a copy to stop either. A process
// is ended through the handle on which the caller checked what it is (its image, its start time), never
// reopened by id, and the rule reads the id through that handle, so the id judged is the process ended.
//
// The limits: the critical mark can be read from Windows 8.1 on only; before that a critical process is
// refused only where the caller knows it otherwise (the Restart Manager's application type). killProcess
// by id opens whatever process has the id at that moment. A job is refused as a whole when this program
// or the launcher is in it; its other members are not judged one by one: a job of this program's holds
// only what it started itself. Whether a process may be ended for what it is (a client program, a holder
// that is no service) is the caller's decision; this module only refuses.
#pragma once

#include <windows.h>

// The processes the rule spares by their id: this program, and the launcher waiting for this run's
// result (0: no launcher waits). A value the entry builds once, before the worker starts, and hands to
// the engine; everything that ends or counts processes is given it.
struct SparedProcesses {
    DWORD thisProgram = ::GetCurrentProcessId();
    DWORD launcher = 0;
};

// Why the rule forbids ending a process; None when it does not.
enum class EndingRefusal { None, ThisProgram, WaitingLauncher, Critical };

// The rule. process: a handle with at least PROCESS_QUERY_LIMITED_INFORMATION, through which the id and
// the critical mark are read; where it tells no id, processId stands in for it (and both are judged).
// A null handle judges processId alone, without the critical mark.
EndingRefusal endingRefusal(HANDLE process, DWORD processId, const SparedProcesses& spared);

// The part of the rule an id alone decides: this program and the launcher waiting for it. Both may run
// from the install folder by design; neither is a running copy of the client to warn about or to stop.
bool isThisRunOrItsLauncher(DWORD processId, const SparedProcesses& spared);

// Whether the system marks the process critical (ending it would stop the machine). False where the
// system cannot tell (before Windows 8.1, or a handle without query access).
bool isCriticalProcess(HANDLE process);

// Ends the process through the handle (open with PROCESS_TERMINATE) without waiting, unless the rule
// refuses it. False on a refusal (ERROR_ACCESS_DENIED) or when the system would not end it (its error
// stays the last error). Logs nothing: each caller reports the ending in its own words.
bool endProcess(HANDLE process, DWORD processId, const SparedProcesses& spared);

// Ends every process in a job this program made for a program it started, without waiting. Refused
// (false, ERROR_ACCESS_DENIED) when this program or the launcher is in the job. Logs nothing.
bool endJob(HANDLE job, const SparedProcesses& spared);

// Terminates a process without waiting for it to end, and logs it ("Killed process PID: "). Opened by
// id here, so the process is whatever has the id now. A refusal is logged as "Unable to kill process: "
// with the reason; on false the thread's last error tells why (ERROR_ACCESS_DENIED for a refusal).
// Only the tests use it: the program ends a process only on a handle it checked (below).
bool killProcess(DWORD processId, const SparedProcesses& spared);

// The same for a process already open with PROCESS_TERMINATE (and query access, for the critical mark):
// the handle on which its identity was checked, so that no other process that took its id meanwhile is
// ended.
bool killProcess(HANDLE process, DWORD processId, const SparedProcesses& spared);
