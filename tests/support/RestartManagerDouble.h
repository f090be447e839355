// The Restart Manager's stand-in library (Wine's own never reports a holder) and the holders it reports.
// The stand-in replaces the system's library for the life of a RestartManagerDouble and the system's
// own comes back afterwards. The deletions at restart that tests leave behind: MachineState.h.
#pragma once

#include "MachineState.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

namespace testing_support {

inline std::wstring systemFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
    return buffer;
}

// rstrtmgr.dll in the system folder is the stand-in while the object lives: by default our double; or
// another library of the tests' under that name (one without the Restart Manager's calls); or, with
// none, no such library at all.
class RestartManagerDouble {
public:
    explicit RestartManagerDouble(const wchar_t* replacement = L"restart_manager_double.dll")
        : library_(systemFolder() + L"\\rstrtmgr.dll"), original_(library_ + L".tavrel-test-original"),
          staged_(library_ + L".tavrel-test-double")
    {
        // An earlier run that ended before restoring left the system's library under the backup name.
        if (fileExists(original_))
            ::MoveFileExW(original_.c_str(), library_.c_str(), MOVEFILE_REPLACE_EXISTING);
        originalBytes_ = readFileBytes(library_);
        // Renamed, never overwritten: a process that has the library mapped keeps its own file.
        placed_ = !originalBytes_.empty() && ::MoveFileExW(library_.c_str(), original_.c_str(), 0) &&
                  (!replacement ||
                   (::CopyFileW((binFolder() + L"\\" + replacement).c_str(), staged_.c_str(), FALSE) &&
                    ::MoveFileExW(staged_.c_str(), library_.c_str(), 0)));
    }
    ~RestartManagerDouble()
    {
        ::DeleteFileW(staged_.c_str());
        if (fileExists(original_))
            ::MoveFileExW(original_.c_str(), library_.c_str(), MOVEFILE_REPLACE_EXISTING);
        EXPECT_EQ(originalBytes_, readFileBytes(library_)) << "the system's own library is back";
    }
    RestartManagerDouble(const RestartManagerDouble&) = delete;
    RestartManagerDouble& operator=(const RestartManagerDouble&) = delete;

    bool placed() const { return placed_; }

private:
    std::wstring library_, original_, staged_;
    std::string originalBytes_;
    bool placed_ = false;
};

// A child of ours that holds a file open without delete sharing, for a minute or the time given; or,
// as a folder, a folder open with delete access (so no one else can hold it without delete sharing);
// or a folder it keeps making new files in.
class FileHolderProcess {
public:
    enum Kind { File, Folder, SealedFolder, RefilledFolder };
    FileHolderProcess(const ScratchFolder& scratch, const std::wstring& file, DWORD holdMs = 60000, Kind kind = File)
        : marker_(scratch / (L"ready-" + std::to_wstring(counter_++))),
          process_(binFolder() + L"\\FileHolder.exe",
                   kind == File ? std::vector<std::wstring>{file, marker_, std::to_wstring(holdMs)}
                                : std::vector<std::wstring>{file, marker_, std::to_wstring(holdMs),
                                                            kind == Folder   ? L"folder"
                                                            : kind == SealedFolder ? L"sealed"
                                                                                   : L"refill"})
    {
        for (int i = 0; i < 250 && !fileExists(marker_) && !process_.wait(0); ++i)
            ::Sleep(20);
    }
    bool holding() const { return fileExists(marker_); }
    DWORD id() const { return ::GetProcessId(process_.handle()); }
    bool ended(DWORD timeoutMs) { return process_.wait(timeoutMs); }
    std::string description(const char* type) const
    {
        return narrow(binFolder()) + "\\FileHolder.exe [Name: Holder " + std::to_string(id()) + "; Type: " + type +
               "; PID: " + std::to_string(id()) + "]";
    }

private:
    static inline int counter_ = 0;
    std::wstring marker_;
    ChildProcess process_;
};

}  // namespace testing_support
