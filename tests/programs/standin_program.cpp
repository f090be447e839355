// Stands for a program that runs while the uninstaller looks: it only waits, and ends by itself after
// two minutes so that nothing outlives a test that failed. Copied under a client program's name into a
// scratch folder, it is a running copy of the client; with --load it also loads a library, as a game
// loads the client's overlay:
//   standin_program.exe [--load <library path>]
// Exit code 2 when the library cannot be loaded.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"--load" && !::LoadLibraryW(argv[2]))
        return 2;
    ::Sleep(120000);
    return 0;
}
