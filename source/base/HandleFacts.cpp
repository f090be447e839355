/*
 * Reads facts about open handles from the system: final paths, process image paths and file
 * identities. Both path readers start with a MAX_PATH+1 buffer and grow it when the API says it is
 * too small. isEntryOfFolder resolves both handles with finalPathOf and compares the texts with
 * samePathText.
 */
#include "base/HandleFacts.h"

#include "base/PathText.h"

#include <vector>

std::wstring finalPathOf(HANDLE object)
{
    // At most two calls: the second uses the size the first reported.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(object, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return std::wstring();
        // On success the length excludes the terminator and is below the buffer size; otherwise it
        // is the size needed. Example: a 300-character path against 261 slots returns 301, the
        // buffer grows to 302, and the second call returns 300.
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);  // the size needed, terminator included
    }
    // Reached only when the second call still reports too small, as when the path grows between
    // the calls.
    return std::wstring();
}

std::wstring processImagePath(HANDLE process)
{
    // The longest path the system hands out is 32,767 characters; a buffer that small is enough for
    // nearly every program, and the rare longer one is read again.
    constexpr DWORD kLongestPath = 32768;
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD length = static_cast<DWORD>(buffer.size());
        if (::QueryFullProcessImageNameW(process, 0, buffer.data(), &length))
            return std::wstring(buffer.data(), length);
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= kLongestPath)
            return std::wstring();
        // Grows fourfold, capped at kLongestPath: 261, 1044, 4176, 16704, then 32768, after which
        // another failure returns empty.
        buffer.resize(buffer.size() * 4 > kLongestPath ? kLongestPath : buffer.size() * 4);
    }
}

bool readFileFacts(HANDLE object, FileFacts& facts)
{
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!::GetFileInformationByHandle(object, &information))
        return false;
    facts.volume = information.dwVolumeSerialNumber;
    // The 64-bit id is the high index half shifted up 32 bits, or-ed with the low half.
    facts.id = static_cast<LONGLONG>((static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) |
                                     information.nFileIndexLow);
    facts.links = information.nNumberOfLinks;
    facts.attributes = information.dwFileAttributes;
    return true;
}

bool isSameFile(const FileFacts& a, const FileFacts& b)
{
    return a.volume == b.volume && a.id == b.id;
}

bool isEntryOfFolder(HANDLE file, HANDLE folder, const std::wstring& name)
{
    const std::wstring filePath = finalPathOf(file);
    const std::wstring folderPath = finalPathOf(folder);
    return !filePath.empty() && !folderPath.empty() && !name.empty() &&
           samePathText(filePath, folderPath + L"\\" + name);
}
