// Takes the uninstaller's single-instance name the way another program would, by its literal name (not
// the program's constant, so that a changed name shows), and keeps it until told to let go:
//   singleton_holder.exe <mutex|run-mutex|abandoned|event> <ready event name> <release event name>
// mutex: holds a mutex of that name as any program can make it; run-mutex: holds it as an elevated
// uninstaller makes it where private namespaces are missing (owned by Administrators); abandoned: a
// thread takes the run's kind of mutex and ends without releasing it, while this process keeps the
// handle open (an uninstaller that died); event: an event of that name, so no mutex can be made with it.
// Signals the ready event once the name is taken, then waits (at most two minutes) for the release
// event. Exit code 0, or 2 when the name could not be taken.
#include <windows.h>
#include <sddl.h>

#include <string>

namespace {

constexpr const wchar_t* kName = L"Tavrel::UninstallSingleton";

// A mutex of the name as an elevated run makes it: owned by Administrators.
HANDLE createRunMutex()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    HANDLE mutex = ::CreateMutexW(&attributes, TRUE, kName);
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    ::LocalFree(descriptor);
    if (mutex && existed) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    return mutex;
}

DWORD WINAPI takeAndAbandon(LPVOID handle)
{
    *static_cast<HANDLE*>(handle) = createRunMutex();
    return 0;  // ends owning the mutex: it is abandoned
}

HANDLE takeName(const std::wstring& mode)
{
    if (mode == L"mutex") {
        HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kName);
        return mutex && ::GetLastError() != ERROR_ALREADY_EXISTS ? mutex : nullptr;
    }
    if (mode == L"run-mutex")
        return createRunMutex();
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
    if (mode == L"mutex" || mode == L"run-mutex")
        ::ReleaseMutex(name);
    ::CloseHandle(name);
    return 0;
}
