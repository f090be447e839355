// One registry key: a predefined root and a sub-key path, optionally open, with the result of the last
// registry call made through it. It names keys in log lines ("HKEY_LOCAL_MACHINE\Software\Tavrel").
//
// The record owns its open handle and is move-only, so every handle is closed exactly once: an
// operation that takes a record by value closes what it received when it ends, and the caller's
// moved-from record holds nothing. Every call uses the predefined roots without a view flag; the
// program is 32-bit, so on 64-bit Windows it works in the 32-bit view of HKLM\Software unless the
// caller opens with a view flag of its own.
#pragma once

#include "base/UniqueHandle.h"

#include <string>

class RegistryKey {
public:
    RegistryKey(HKEY root, std::wstring path);

    RegistryKey(RegistryKey&&) = default;
    RegistryKey& operator=(RegistryKey&&) = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The same location, not open, with the same last error.
    RegistryKey location() const;

    // Closes any open handle first, then opens root\path. The result becomes the last error.
    bool open(REGSAM access, DWORD options = 0);
    // Releases the handle, if any.
    void close();

    // Reads a value as text, whatever its registry type, up to its first NUL. Values of more than
    // 2,047 bytes do not fit and fail, as do missing ones; on failure the text is left unchanged.
    // Needs the key open. The result becomes the last error.
    bool readStringValue(const std::wstring& name, std::wstring& value);

    // Deletes a value through the open handle, or through root and path when not open. A missing value
    // counts as deleted. The result becomes the last error.
    bool deleteValue(const std::wstring& name);

    // Whether the open key holds neither sub-keys nor values; false when it cannot be asked. Needs the
    // key open. The result becomes the last error.
    bool isEmpty();

    // The root's name, "\" and the path; "UNKNOWN" stands for a root that is not predefined.
    std::wstring displayName() const;

    HKEY root() const { return root_; }
    const std::wstring& path() const { return path_; }
    HKEY handle() const { return handle_.get(); }
    bool isOpen() const { return handle_.valid(); }

    // A Win32 error code: of the last call through this record, or as a caller recorded it for a
    // call it made on the record's location.
    LONG lastError() const { return lastError_; }
    void setLastError(LONG error) { lastError_ = error; }

private:
    UniqueRegistryHandle handle_;
    HKEY root_;
    std::wstring path_;  // below the root, without a leading separator
    LONG lastError_ = ERROR_SUCCESS;
};
