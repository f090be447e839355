// Takes the uninstaller's single-instance name the way another program would, by its literal name (not
// the program's constant, so that a changed name shows), and keeps it until told to let go:
//   singleton_holder.exe <mutex|abandoned|event> <ready event name> <release event name>
// mutex: holds the mutex; abandoned: a thread takes the mutex and ends without releasing it, while this
// process keeps the handle open; event: an event of that name, so no mutex can be made with it.
// Signals the ready event once the name is taken, then waits (at most two minutes) for the release
// event. Exit code 0, or 2 when the name could not be taken.
#include <windows.h>

#include <string>

namespace {

constexpr const wchar_t* kName = L"Tavrel::UninstallSingleton";

DWORD WINAPI takeAndAbandon(LPVOID handle)
{
    *static_cast<HANDLE*>(handle) = ::CreateMutexW(nullptr, TRUE, kName);
    return 0;  // ends owning the mutex: it is abandoned
}

HANDLE takeName(const std::wstring& mode)
{
    if (mode == L"mutex") {
        HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kName);
        return mutex && ::GetLastError() != ERROR_ALREADY_EXISTS ? mutex : nullptr;
    }
    if (mode == L"event")
        return ::CreateEventW(nullptr, TRUE, FALSE, kName);
    if (mode == L"abandoned") {
        HANDLE mutex = nullptr;
        HANDLE thread = ::CreateThread(nullptr, 0, takeAndAbandon, &mutex, 0, nullptr);
        if (!thread)
            return nullptr;
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
        return mutex;
    }
    return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 2;
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    const std::wstring mode = argv[1];
    HANDLE name = takeName(mode);
    if (!name || !ready || !release)
        return 2;
    ::SetEvent(ready);
    ::WaitForSingleObject(release, 120000);
    if (mode == L"mutex")
        ::ReleaseMutex(name);
    ::CloseHandle(name);
    return 0;
}
