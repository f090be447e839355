// Holds a file open without delete sharing, as a program that uses it would, until it is ended or a
// minute has passed:  FileHolder.exe <file> <ready marker>
// The marker file is written once the file is open. Exit code 3 when the file could not be opened.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    const HANDLE marker = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ::CloseHandle(marker);
    ::Sleep(60000);
    ::CloseHandle(file);
    return 0;
}
