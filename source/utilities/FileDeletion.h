// Deleting one file that fights back: read-only, hidden and system files, files that other processes
// hold open, and links. Escalates step by step only when the plain delete fails, so a plain file costs
// one system call: clear the attributes, take an exclusive handle with up to 20 attempts 250 ms apart,
// and end the processes the Restart Manager names as holders (never the program itself, a critical
// process or a service process). A file still held after that stays, and is scheduled for deletion at
// the next restart. Every step logs itself; callers go on whatever the result.
#pragma once

#include "base/UniqueHandle.h"

#include <windows.h>

#include <string>

// True if the file is gone afterwards (or was not there); false for an empty path and for a file that
// could not be deleted. A link (reparse point) is removed itself; its target is never touched.
bool deleteFileRobust(const std::wstring& path);

// What deleteFileRobust did, for callers that must tell a file left in place from one that will go at
// the next restart.
enum class FileDeletionResult { Deleted, Kept, ScheduledForRestart };
FileDeletionResult deleteFileWithResult(const std::wstring& path);

// Opens the file for deletion: read and write access, sharing only for deletion, retried up to 20
// times and ending the file's holders once. On true the handle is open, or empty when the file does
// not exist; on false it is empty.
bool getFileDeleteHandle(const std::wstring& path, UniqueKernelHandle& handle);

// Terminates a process without waiting for it to end. The program's own process is refused. On false
// the thread's last error tells why (ERROR_ACCESS_DENIED for the refusal).
bool killProcess(DWORD processId);

// Removes a reparse point (a symbolic link, junction or mount point, to a file or a folder) itself,
// opening the link and never what it points to. True when it is gone; logs what was done.
bool removeLink(const std::wstring& path);

// Asks Windows to delete a file or an empty folder at the next restart (the program runs elevated, as
// that needs) and logs it at Warning; a failure is logged at Error.
bool scheduleDeletionAtRestart(const std::wstring& path);
