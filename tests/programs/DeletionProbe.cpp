// Runs one deletion utility with the program's log open and the library search restricted as the
// program's entry does, so a test can read what it logs:
//   DeletionProbe.exe delete <path>            deleteFileRobust
//   DeletionProbe.exe delete-held <path>       the same while this process holds the file without
//                                              delete sharing (a holder that cannot be ended)
//   DeletionProbe.exe lock <path>              getFileDeleteHandle
//   DeletionProbe.exe delete-for-launcher <path> <pid>
//                                              deleteFileRobust, with the process <pid> recorded as the
//                                              launcher waiting for this run
//   DeletionProbe.exe kill <pid|self>          killProcess
//   DeletionProbe.exe rmdir <path>             removeDirectory
//   DeletionProbe.exe tree <root> [suffix=<s>|folder=<f>]...   deleteTree with those keep lists
//   DeletionProbe.exe counted-tree <root> <result file>        deleteTree, then the counts of items
//                                                              left for the restart and left in place
//   DeletionProbe.exe list <folder> <result file>              listTree; "D <folder>" / "F <file>" lines
//   DeletionProbe.exe inuse <path> <result file>               GetFileInUseDetails; reboot text,
//                                                              summary, then one line per holder
// The log goes to <TMP>\Tavrel\TavrelUninstall_Log.txt. Exit code 0 when the utility reported
// success, 1 when it reported failure, 2 for a bad command line. Result files are UTF-8, CR LF.
#include "frame/ProgramEnvironment.h"
#include "removal/DirectoryTree.h"
#include "removal/FileDeletion.h"
#include "engine/RemovalTally.h"
#include "removal/RestartManagerHelper.h"
#include "utilities/ProcessEnding.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

bool writeLines(const std::wstring& path, const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + L"\r\n";
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                          nullptr);
    UniqueKernelHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int deleteHeld(const std::wstring& path)
{
    UniqueKernelHandle held(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    if (!held)
        return 2;
    RemovalTally tally;
    return deleteFileRobust(path, tally) ? 0 : 1;
}

int tree(const std::wstring& root, const std::vector<std::wstring>& options)
{
    std::vector<std::wstring> keepSuffixes, keepFolders;
    for (const std::wstring& option : options) {
        if (option.compare(0, 7, L"suffix=") == 0)
            keepSuffixes.push_back(option.substr(7));
        else if (option.compare(0, 7, L"folder=") == 0)
            keepFolders.push_back(option.substr(7));
        else
            return 2;
    }
    RemovalTally tally;
    return deleteTree(root, keepSuffixes, keepFolders, tally, nullptr) ? 0 : 1;
}

int countedTree(const std::wstring& root, const std::wstring& resultFile)
{
    RemovalTally tally;
    const bool done = deleteTree(root, {}, {}, tally, nullptr);
    writeLines(resultFile, {L"restart " + std::to_wstring(tally.removedAtRestart),
                            L"left in place " + std::to_wstring(tally.leftInPlace)});
    return done ? 0 : 1;
}

int list(const std::wstring& folder, const std::wstring& resultFile)
{
    std::vector<std::wstring> folders, files, lines;
    const bool listed = listTree(folder, std::wstring(), folders, files);
    for (const std::wstring& name : folders)
        lines.push_back(L"D " + name);
    for (const std::wstring& name : files)
        lines.push_back(L"F " + name);
    writeLines(resultFile, lines);
    return listed ? 0 : 1;
}

int inUse(const std::wstring& path, const std::wstring& resultFile)
{
    std::wstring rebootText = L"(unset)", summary = L"(unset)";
    std::vector<InUseProcess> holders;
    const bool found = GetFileInUseDetails(path, rebootText, summary, holders);
    std::vector<std::wstring> lines = {rebootText, summary};
    for (const InUseProcess& holder : holders)
        lines.push_back(describeProcess(holder));
    writeLines(resultFile, lines);
    return found ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    restrictLibrarySearchToSystemFolder();
    setUpLog();
    const std::wstring operation = argv[1];
    const std::wstring path = argv[2];
    RemovalTally tally;
    if (operation == L"delete" && argc == 3)
        return deleteFileRobust(path, tally) ? 0 : 1;
    if (operation == L"delete-held" && argc == 3)
        return deleteHeld(path);
    if (operation == L"delete-for-launcher" && argc == 4) {
        tally.spared.launcher = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
        return deleteFileRobust(path, tally) ? 0 : 1;
    }
    if (operation == L"lock" && argc == 3) {
        UniqueKernelHandle handle;
        return getFileDeleteHandle(path, handle, tally) ? 0 : 1;
    }
    if (operation == L"kill" && argc == 3)
        return killProcess(path == L"self" ? ::GetCurrentProcessId()
                                           : static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)),
                           tally.spared)
                   ? 0
                   : 1;
    if (operation == L"rmdir" && argc == 3)
        return removeDirectory(path, tally) ? 0 : 1;
    if (operation == L"tree")
        return tree(path, std::vector<std::wstring>(argv + 3, argv + argc));
    if (operation == L"counted-tree" && argc == 4)
        return countedTree(path, argv[3]);
    if (operation == L"list" && argc == 4)
        return list(path, argv[3]);
    if (operation == L"inuse" && argc == 4)
        return inUse(path, argv[3]);
    return 2;
}
