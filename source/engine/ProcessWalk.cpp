/*
 * Walks one Toolhelp process snapshot. forEachOpenableProcess builds on forEachProcessEntry: it
 * opens each listed process and calls the visitor only when both the handle and the image path are
 * obtained. The comparator defers to pathTextLess, so the callers' sets treat paths that differ
 * only in letter case as one.
 */
#include "engine/ProcessWalk.h"

#include "base/HandleFacts.h"
#include "base/PathText.h"
#include "base/UniqueHandle.h"

bool CaseInsensitiveLess::operator()(const std::wstring& left, const std::wstring& right) const
{
    return pathTextLess(left, right);
}

bool forEachProcessEntry(const std::function<void(const PROCESSENTRY32W&)>& visit)
{
    const UniqueKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return false;
    PROCESSENTRY32W entry = {};
    // dwSize must be filled in before the first call, or Process32FirstW fails.
    entry.dwSize = sizeof entry;
    if (!::Process32FirstW(snapshot.get(), &entry))
        return false;
    do {
        visit(entry);
    } while (::Process32NextW(snapshot.get(), &entry));
    return true;
}

bool forEachOpenableProcess(const OpenProcessVisit& visit)
{
    return forEachProcessEntry([&](const PROCESSENTRY32W& entry) {
        const UniqueKernelHandle process(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID));
        if (!process)
            return;
        const std::wstring image = processImagePath(process.get());
        if (image.empty())
            return;
        visit(entry, process.get(), image);
    });
}
