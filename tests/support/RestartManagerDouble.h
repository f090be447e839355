// The Restart Manager's stand-in library (Wine's own never reports a holder), the holders it reports,
// and the deletions at restart that tests leave behind. The stand-in replaces the system's library for
// the life of a RestartManagerDouble and the system's own comes back afterwards; a PendingRenamesCleanup
// takes the renames of one scratch folder off the machine's list again.
#pragma once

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

// rstrtmgr.dll in the system folder is the stand-in while the object lives.
class RestartManagerDouble {
public:
    RestartManagerDouble()
        : library_(systemFolder() + L"\\rstrtmgr.dll"), original_(library_ + L".tavrel-test-original"),
          staged_(library_ + L".tavrel-test-double")
    {
        // An earlier run that ended before restoring left the system's library under the backup name.
        if (fileExists(original_))
            ::MoveFileExW(original_.c_str(), library_.c_str(), MOVEFILE_REPLACE_EXISTING);
        originalBytes_ = readFileBytes(library_);
        // Renamed, never overwritten: a process that has the library mapped keeps its own file.
        placed_ = !originalBytes_.empty() && ::MoveFileExW(library_.c_str(), original_.c_str(), 0) &&
                  ::CopyFileW((binFolder() + L"\\restart_manager_double.dll").c_str(), staged_.c_str(), FALSE) &&
                  ::MoveFileExW(staged_.c_str(), library_.c_str(), 0);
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

constexpr const wchar_t* kSessionManagerKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kPendingRenames = L"PendingFileRenameOperations";

// The list of renames at restart: source, target ("" for a deletion), source, target, ...
inline std::vector<std::wstring> pendingRenames()
{
    std::vector<std::wstring> items;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return items;
    DWORD size = 0;
    if (::RegQueryValueExW(key, kPendingRenames, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
        ::RegQueryValueExW(key, kPendingRenames, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
        const std::size_t length = size / sizeof(wchar_t);
        for (std::size_t at = 0; at < length;) {
            const std::wstring item(data.data() + at);
            items.push_back(item);
            at += item.size() + 1;
        }
        if (items.size() % 2 == 1 && items.back().empty())
            items.pop_back();  // the list's own terminator
    }
    ::RegCloseKey(key);
    return items;
}

inline std::wstring lowered(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The deletions at restart of paths inside a folder, in the order they will happen.
inline std::vector<std::wstring> pendingDeletionsUnder(const std::wstring& folder)
{
    std::vector<std::wstring> deletions;
    const std::vector<std::wstring> items = pendingRenames();
    for (std::size_t i = 0; i + 1 < items.size(); i += 2)
        if (items[i + 1].empty() && lowered(items[i]).find(lowered(folder)) != std::wstring::npos)
            deletions.push_back(items[i]);
    return deletions;
}

// Takes every pending rename of a path inside the folder off the list when the object ends.
class PendingRenamesCleanup {
public:
    explicit PendingRenamesCleanup(const std::wstring& folder) : folder_(lowered(folder)) {}
    ~PendingRenamesCleanup()
    {
        const std::vector<std::wstring> items = pendingRenames();
        std::wstring kept;
        for (std::size_t i = 0; i + 1 < items.size(); i += 2)
            if (lowered(items[i]).find(folder_) == std::wstring::npos)
                kept += items[i] + L'\0' + items[i + 1] + L'\0';
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return;
        if (kept.empty()) {
            ::RegDeleteValueW(key, kPendingRenames);
        } else {
            kept += L'\0';
            ::RegSetValueExW(key, kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                             static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
        }
        ::RegCloseKey(key);
    }

private:
    std::wstring folder_;
};

// A child of ours that holds a file open without delete sharing.
class FileHolderProcess {
public:
    FileHolderProcess(const ScratchFolder& scratch, const std::wstring& file)
        : marker_(scratch / (L"ready-" + std::to_wstring(counter_++))),
          process_(binFolder() + L"\\FileHolder.exe", {file, marker_})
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
