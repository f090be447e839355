// Loads the Restart Manager's library after setting up the library search one of three ways, and
// reports where it came from:
//   library_probe.exe <search> <loader>
// Search: "restricted" (as the program's entry does), "fallback" (only what the entry does where the
// restriction is missing: the current folder taken out of the search) or "none". Loader: "bare" (by
// bare name) or "program" (the program's own Restart Manager binding). Exit code: 0 loaded from
// elsewhere (the system), 2 loaded from this program's own folder, 3 not loaded at all.
#include "frame/ProgramEnvironment.h"
#include "removal/RestartManagerHelper.h"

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
    if (argc != 3)
        return 1;
    const std::wstring search = argv[1];
    if (search == L"restricted")
        restrictLibrarySearchToSystemFolder();
    else if (search == L"fallback")
        ::SetDllDirectoryW(L"");
    HMODULE library = nullptr;
    if (std::wstring(argv[2]) == L"program")
        library = RestartManagerHelper::instance().init() ? ::GetModuleHandleW(L"rstrtmgr.dll") : nullptr;
    else
        library = ::LoadLibraryW(L"rstrtmgr.dll");
    if (!library)
        return 3;
    const bool fromOwnFolder =
        ::lstrcmpiW(folderOf(modulePath(library)).c_str(), folderOf(modulePath(nullptr)).c_str()) == 0;
    return fromOwnFolder ? 2 : 0;
}
