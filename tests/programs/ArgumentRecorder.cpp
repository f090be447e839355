// Writes the arguments it was started with into a file, so a test can see how its command line was
// split: ArgumentRecorder.exe <output file> [arguments...]. The file holds, in UTF-16, the raw command
// line and then every element of argv, each followed by one NUL.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    std::wstring record = ::GetCommandLineW();
    record += L'\0';
    for (int i = 0; i < argc; ++i) {
        record += argv[i];
        record += L'\0';
    }
    HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(record.size() * sizeof(wchar_t));
    const bool ok = ::WriteFile(file, record.data(), bytes, &written, nullptr) && written == bytes;
    ::CloseHandle(file);
    return ok ? 0 : 4;
}
