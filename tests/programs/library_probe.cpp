// Loads the Restart Manager's library by name, as the program does, optionally after restricting the
// library search the way the program's entry does. Exit code: 0 loaded from elsewhere (the system),
// 2 loaded from this program's own folder, 3 not loaded at all.
#include "frame/ProgramEnvironment.h"

#include <windows.h>

#include <string>

namespace {

std::wstring folderOf(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring modulePath(HMODULE module)
{
    wchar_t path[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(module, path, MAX_PATH + 1);
    return path;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && std::wstring(argv[1]) == L"restricted")
        restrictLibrarySearchToSystemFolder();
    const HMODULE library = ::LoadLibraryW(L"rstrtmgr.dll");
    if (!library)
        return 3;
    const bool fromOwnFolder =
        ::lstrcmpiW(folderOf(modulePath(library)).c_str(), folderOf(modulePath(nullptr)).c_str()) == 0;
    return fromOwnFolder ? 2 : 0;
}
