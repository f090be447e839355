// One small owning type per handle kind: move-only, closes its handle when destroyed. Closing keeps the
// caller's last error, so a clean-up on a failure path never hides the error about to be logged.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const { return handle_; }
    bool valid() const { return Traits::valid(handle_); }
    explicit operator bool() const { return valid(); }

    Handle release()
    {
        Handle handle = handle_;
        handle_ = Traits::empty();
        return handle;
    }

    void reset(Handle handle = Traits::empty())
    {
        if (handle == handle_)
            return;
        if (Traits::valid(handle_)) {
            const DWORD error = ::GetLastError();
            Traits::close(handle_);
            ::SetLastError(error);
        }
        handle_ = handle;
    }

    // For out-parameters: closes what is held and hands out the slot to fill.
    Handle* put()
    {
        reset();
        return &handle_;
    }

private:
    Handle handle_ = Traits::empty();
};

// Kernel objects: files, processes, threads, events, mutexes, snapshots. Both null and
// INVALID_HANDLE_VALUE mean "none", since the APIs that make them disagree on which they return.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Handle h) { ::CloseHandle(h); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;

struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle empty() { return INVALID_HANDLE_VALUE; }
    static bool valid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Handle h) { ::FindClose(h); }
};
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

struct RegistryHandleTraits {
    using Handle = HKEY;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
    static void close(Handle h) { ::RegCloseKey(h); }
};
using UniqueRegistryHandle = UniqueHandle<RegistryHandleTraits>;

struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
    static void close(Handle h) { ::CloseServiceHandle(h); }
};
using UniqueServiceHandle = UniqueHandle<ServiceHandleTraits>;

struct ModuleHandleTraits {
    using Handle = HMODULE;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
    static void close(Handle h) { ::FreeLibrary(h); }
};
using UniqueModuleHandle = UniqueHandle<ModuleHandleTraits>;

struct LocalMemoryTraits {
    using Handle = HLOCAL;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
    static void close(Handle h) { ::LocalFree(h); }
};
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

struct GlobalMemoryTraits {
    using Handle = HGLOBAL;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
    static void close(Handle h) { ::GlobalFree(h); }
};
using UniqueGlobalMemory = UniqueHandle<GlobalMemoryTraits>;

// A string allocated for COM (SysAllocString).
struct BstrTraits {
    using Handle = BSTR;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
    static void close(Handle h) { ::SysFreeString(h); }
};
using UniqueBstr = UniqueHandle<BstrTraits>;

// A COM interface pointer: released once, by its one owner.
template <typename Interface>
struct ComPointerTraits {
    using Handle = Interface*;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
    static void close(Handle h) { h->Release(); }
};
template <typename Interface>
using UniqueComPointer = UniqueHandle<ComPointerTraits<Interface>>;
