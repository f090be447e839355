// The run as the deletion core sees it: where it records the items it could not remove now (the run's
// tally, which the engine owns), and the processes its escalation may never end. The core stands below
// the engine and knows the run only through this interface.
//
// The threat: the elevated removal refuses, on purpose, to remove what it cannot remove safely (a file
// still in use in a folder a user can write, a file linked to another one), and Windows removes other
// items only at the next restart. Said nowhere, a run that left such items would look complete: a
// deployment tool would not restart the machine, and no one would look in the log for what stayed. And
// the same file reached twice (a client library, by its own step and again by the install folder's
// walk) would be left to the restart, and counted, twice.
// The defence: every deletion that leaves an item for the restart or in place records it here, where
// the end of the run reads it (the exit code under Wait, the log's last lines, the finished page); a
// file left to the restart is recorded by volume and file id, so that a later step that meets it again
// leaves it at that. The holders of a file the escalation ends are judged by the rule of ProcessEnding.h
// with the processes the entry decided to spare, never with a value the core keeps of its own.
// The limits: it counts, it does not name; the log names each item where it was left.
#pragma once

#include "utilities/ProcessEnding.h"

#include <windows.h>

#include <string>

class RemovalRun {
public:
    // A file or an empty folder Windows is asked to delete at the next restart, by its path.
    virtual void addLeftForRestart(const std::wstring& path) = 0;
    // A file so asked for, by its volume and file id (unique on their volume only).
    virtual void addScheduledFile(DWORD volume, LONGLONG id) = 0;
    virtual bool isScheduledFile(DWORD volume, LONGLONG id) const = 0;
    // One more item left where it is for good.
    virtual void addLeftInPlace() = 0;
    // Downloaded game content kept on purpose, measured in bytes; never counted as left.
    virtual void addKeptContent(unsigned long long bytes) = 0;
    // A file the removal deleted, by the size its folder listed; content: downloaded game content the
    // user chose to remove too.
    virtual void addRemovedFile(unsigned long long bytes, bool content) = 0;
    // This program and the launcher waiting for this run: never ended as a file's holder.
    virtual const SparedProcesses& sparedProcesses() const = 0;

protected:
    ~RemovalRun() = default;
};

// An item that stays for good: the Warning "Left in place, <reason>: " + path (shown as data,
// ShownText.h), and one more counted. Every item counted is named by exactly one such line, so the
// lines a tool counts give the number the run reports; an earlier Warning may tell the details.
void leaveInPlace(const char* function, const wchar_t* reason, const std::wstring& path, RemovalRun& left);
