// Stands for a library an attacker planted beside the program under a system library's name. When
// loaded, it leaves a marker file beside itself, so a test can tell that it ran.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH + 32] = {};
        const DWORD length = ::GetModuleFileNameW(instance, path, MAX_PATH);
        wchar_t* slash = wcsrchr(path, L'\\');
        if (length > 0 && slash) {
            lstrcpyW(slash + 1, L"planted-library-ran.txt");
            const HANDLE marker = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (marker != INVALID_HANDLE_VALUE)
                ::CloseHandle(marker);
        }
    }
    return TRUE;
}
