// Holds a file open without delete sharing, as a program that uses it would, until it is ended or a
// minute (or the time given, in ms) has passed:  FileHolder.exe <file> <ready marker> [<ms> [folder|sealed]]
// With "folder", the path is a folder, held open with delete access and sharing everything: anyone may
// still list it, but no one can open it without sharing deletion (so no one can keep it from being
// renamed). With "sealed", the path is a folder held open sharing nothing: no one else can open it, so
// no one can list it. With "refill", the path is a folder into which a new file is made every
// millisecond or so, as a program that keeps writing there would: emptied, it never stays empty. The
// marker file is written once the path is open (or its first file made). Exit code 3 when it could not
// be opened.
#include <windows.h>

#include <cwchar>

// Makes files in the folder until holdMs have passed or the folder is gone.
int refill(const wchar_t* folder, const wchar_t* markerPath, DWORD holdMs)
{
    const DWORD start = ::GetTickCount();
    bool marked = false;
    for (unsigned n = 0; ::GetTickCount() - start < holdMs; ++n) {
        wchar_t path[MAX_PATH + 32];
        std::swprintf(path, MAX_PATH + 32, L"%ls\\refill-%u.tmp", folder, n);
        const HANDLE made = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (made != INVALID_HANDLE_VALUE)
            ::CloseHandle(made);
        else if (::GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
            return marked ? 0 : 3;
        if (!marked) {
            ::CloseHandle(::CreateFileW(markerPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            marked = true;
        }
        ::Sleep(1);
    }
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc == 5 && std::wcscmp(argv[4], L"refill") == 0)
        return refill(argv[1], argv[2], wcstoul(argv[3], nullptr, 10));
    const bool sealed = argc == 5 && std::wcscmp(argv[4], L"sealed") == 0;
    if (argc < 3 || argc > 5 || (argc == 5 && !sealed && std::wcscmp(argv[4], L"folder") != 0))
        return 2;
    const DWORD holdMs = argc >= 4 ? wcstoul(argv[3], nullptr, 10) : 60000;
    const HANDLE file =
        argc == 5 ? ::CreateFileW(argv[1], DELETE | FILE_LIST_DIRECTORY,
                                  sealed ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                  : ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    const HANDLE marker = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ::CloseHandle(marker);
    ::Sleep(holdMs);
    ::CloseHandle(file);
    return 0;
}
