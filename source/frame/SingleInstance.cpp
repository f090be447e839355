#include "frame/SingleInstance.h"

#include "frame/ProgramEnvironment.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace {

constexpr const wchar_t* kNamespaceAlias = L"TavrelUninstall";
// The namespace and the plain-name mutex: owned by Administrators, open to SYSTEM and Administrators.
constexpr const wchar_t* kGuardAccess = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";
constexpr int kPlainNames = 8;

using CreateBoundaryCall = HANDLE(WINAPI*)(LPCWSTR, ULONG);
using AddSidCall = BOOL(WINAPI*)(HANDLE*, PSID);
using DeleteBoundaryCall = VOID(WINAPI*)(HANDLE);
using CreateNamespaceCall = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
using OpenNamespaceCall = HANDLE(WINAPI*)(LPVOID, LPCWSTR);

template <typename Call>
Call bind(const char* name)
{
    return reinterpret_cast<Call>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

class GuardDescriptor {
public:
    GuardDescriptor()
    {
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(kGuardAccess, SDDL_REVISION_1, &descriptor_, nullptr);
        attributes_ = {sizeof attributes_, descriptor_, FALSE};
    }
    ~GuardDescriptor() { ::LocalFree(descriptor_); }
    GuardDescriptor(const GuardDescriptor&) = delete;
    GuardDescriptor& operator=(const GuardDescriptor&) = delete;
    SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_ = {};
};

// The namespace stays open for the life of the process: the mutex's name is reached through it.
HANDLE g_namespace = nullptr;

// The mutex in the private namespace; empty where the platform has none or it cannot be had.
UniqueKernelHandle mutexInPrivateNamespace(GuardDescriptor& access)
{
    const auto createBoundary = bind<CreateBoundaryCall>("CreateBoundaryDescriptorW");
    const auto addSid = bind<AddSidCall>("AddSIDToBoundaryDescriptor");
    const auto deleteBoundary = bind<DeleteBoundaryCall>("DeleteBoundaryDescriptor");
    const auto createNamespace = bind<CreateNamespaceCall>("CreatePrivateNamespaceW");
    const auto openNamespace = bind<OpenNamespaceCall>("OpenPrivateNamespaceW");
    if (!createBoundary || !addSid || !deleteBoundary || !createNamespace || !openNamespace || !access.get())
        return UniqueKernelHandle();
    // Where the boundary is a stub that makes nothing, the calls after it are not to be made at all.
    HANDLE boundary = createBoundary(kNamespaceAlias, 0);
    if (!boundary)
        return UniqueKernelHandle();
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof administrators;
    if (::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) &&
        addSid(&boundary, administrators)) {
        // Made by the first run, opened by the next; one that ends between the two attempts is retried.
        for (int attempt = 0; attempt < 3 && !g_namespace; ++attempt) {
            g_namespace = createNamespace(access.get(), boundary, kNamespaceAlias);
            if (!g_namespace && ::GetLastError() == ERROR_ALREADY_EXISTS)
                g_namespace = openNamespace(boundary, kNamespaceAlias);
        }
    }
    deleteBoundary(boundary);
    if (!g_namespace)
        return UniqueKernelHandle();
    const std::wstring name = std::wstring(kNamespaceAlias) + L"\\" + kSingleInstanceMutexName;
    return UniqueKernelHandle(::CreateMutexW(access.get(), FALSE, name.c_str()));
}

// Whether an existing mutex was made by a run: owned by SYSTEM or Administrators, which no unelevated
// program can name as an owner.
bool ownedByAdministrators(HANDLE mutex)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return false;
    const bool trusted = owner && (::IsWellKnownSid(owner, WinLocalSystemSid) ||
                                   ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
    ::LocalFree(descriptor);
    return trusted;
}

// The first of the plain names whose mutex this run made or another run owns.
UniqueKernelHandle mutexOfPlainName(GuardDescriptor& access)
{
    for (int i = 1; i <= kPlainNames; ++i) {
        const std::wstring name = i == 1 ? kSingleInstanceMutexName
                                         : std::wstring(kSingleInstanceMutexName) + L"#" + std::to_wstring(i);
        UniqueKernelHandle mutex(::CreateMutexW(access.get(), FALSE, name.c_str()));
        const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
        if (!mutex)
            continue;  // another kind of object has the name, or its list keeps this run out
        if (!existed || ownedByAdministrators(mutex.get()))
            return mutex;
    }
    return UniqueKernelHandle();
}

}  // namespace

UniqueKernelHandle createSingleInstanceMutex()
{
    GuardDescriptor access;
    UniqueKernelHandle mutex = mutexInPrivateNamespace(access);
    return mutex ? std::move(mutex) : mutexOfPlainName(access);
}
