/*
 * Reads and edits the machine's list of file renames and deletions that wait for the next restart
 * (a multi-string under HKLM Session Manager), and finds and ends processes started from a folder.
 * pendingRenames turns the value into a flat list of entries, read two at a time as source and
 * target, where an empty target means a deletion. The other list functions each read that list
 * afresh. removePendingRenamesUnder writes the kept pairs back. The process functions work from a
 * Toolhelp snapshot of running processes.
 */
#include "MachineState.h"

#include <tlhelp32.h>

#include <cwctype>

namespace testing_support {

namespace {

constexpr const wchar_t* kSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kPendingValue = L"PendingFileRenameOperations";

std::wstring lowered(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool isUnder(const std::wstring& path, const std::wstring& folder)
{
    return lowered(path).find(lowered(folder)) != std::wstring::npos;
}

}  // namespace

std::vector<std::wstring> pendingRenames()
{
    std::vector<std::wstring> entries;
    DWORD size = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                       &size) != ERROR_SUCCESS)
        return entries;
    // The first call gave only the size; the buffer is two zeroed characters longer, and size is
    // set to the whole buffer before the second call, which sets it to the bytes actually read.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingValue, RRF_RT_REG_MULTI_SZ, nullptr,
                       buffer.data(), &size) != ERROR_SUCCESS)
        return entries;
    // Pairs may end in an empty target, so the list is cut by its byte size, not at the first empty entry.
    const std::size_t count = size / sizeof(wchar_t);
    std::size_t start = 0;
    // Each null ends an entry: "A\0\0\0" (A to be deleted, then the list's terminator) gives "A",
    // "", "", and the step after the loop drops the last one.
    for (std::size_t i = 0; i < count; ++i) {
        if (buffer[i] == L'\0') {
            entries.emplace_back(buffer.data() + start, i - start);
            start = i + 1;
        }
    }
    // The list's own terminator shows as one last empty entry after an even count.
    if (entries.size() % 2 == 1 && entries.back().empty())
        entries.pop_back();
    return entries;
}

std::vector<std::wstring> pendingDeletionsUnder(const std::wstring& folder)
{
    std::vector<std::wstring> deletions;
    const std::vector<std::wstring> entries = pendingRenames();
    // A lone trailing entry without a target is skipped, as the loop needs both halves of a pair.
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (entries[i + 1].empty() && isUnder(entries[i], folder))
            deletions.push_back(entries[i]);
    }
    return deletions;
}

bool isPendingDeletion(const std::wstring& path)
{
    const std::vector<std::wstring> entries = pendingRenames();
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (entries[i + 1].empty() &&
            ::CompareStringOrdinal(entries[i].c_str(), -1, (L"\\??\\" + path).c_str(), -1, TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

void removePendingRenamesUnder(const std::wstring& folder)
{
    const std::vector<std::wstring> entries = pendingRenames();
    std::wstring kept;
    bool changed = false;
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
        // The match is on the source alone, so renames and deletions under the folder both go.
        if (isUnder(entries[i], folder)) {
            changed = true;
            continue;
        }
        kept += entries[i] + L'\0' + entries[i + 1] + L'\0';
    }
    HKEY key = nullptr;
    // The registry is left untouched when no pair matched, and also when the key cannot be opened
    // for writing.
    if (!changed || ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    // With no pairs left, the value is removed rather than written as an empty list.
    if (kept.empty()) {
        ::RegDeleteValueW(key, kPendingValue);
    } else {
        // Adds the extra null that ends the multi-string after the null of its last entry.
        kept += L'\0';
        ::RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                         static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
    }
    ::RegCloseKey(key);
}

std::vector<DWORD> processesRunningFrom(const std::wstring& folder)
{
    // The trailing backslash keeps "C:\App" from matching images in "C:\Apps".
    const std::wstring prefix = folder + L"\\";
    std::vector<DWORD> ids;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        // Processes that cannot be opened, or whose image name cannot be read, are left out.
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        wchar_t image[MAX_PATH * 2] = {};
        DWORD size = MAX_PATH * 2;
        if (process && ::QueryFullProcessImageNameW(process, 0, image, &size) &&
            ::CompareStringOrdinal(image, static_cast<int>(prefix.size()), prefix.c_str(), -1, TRUE) == CSTR_EQUAL)
            ids.push_back(entry.th32ProcessID);
        if (process)
            ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return ids;
}

void endProcessesRunningFrom(const std::wstring& folder)
{
    for (DWORD id : processesRunningFrom(folder)) {
        // Each process is ended with exit code 9, and the loop waits up to five seconds for it to
        // end before going on to the next.
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (process) {
            ::TerminateProcess(process, 9);
            ::WaitForSingleObject(process, 5000);
            ::CloseHandle(process);
        }
    }
}

}  // namespace testing_support
