#include "utilities/RegistryKey.h"

#include <utility>

namespace {

struct RootName {
    HKEY root;
    const wchar_t* name;
};

// The predefined roots are casts of fixed numbers, which a constexpr table cannot hold.
const RootName kRootNames[] = {
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"}, {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"},   {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG"},
    {HKEY_USERS, L"HKEY_USERS"},
};

const wchar_t* rootName(HKEY root)
{
    for (const RootName& entry : kRootNames) {
        if (entry.root == root)
            return entry.name;
    }
    return L"UNKNOWN";
}

// The buffer is bigger than the size announced to the system, so whatever it writes stays followed
// by zeros, even a value without a terminator or with an odd number of bytes.
constexpr DWORD kValueBufferChars = 2048;
constexpr DWORD kValueAnnouncedBytes = 2047;

}  // namespace

RegistryKey::RegistryKey(HKEY root, std::wstring path) : root_(root), path_(std::move(path))
{
}

RegistryKey RegistryKey::location() const
{
    RegistryKey copy(root_, path_);
    copy.lastError_ = lastError_;
    return copy;
}

bool RegistryKey::open(REGSAM access, DWORD options)
{
    close();
    lastError_ = ::RegOpenKeyExW(root_, path_.c_str(), options, access, handle_.put());
    if (lastError_ != ERROR_SUCCESS)
        handle_.release();  // the slot holds nothing valid after a failed open
    return lastError_ == ERROR_SUCCESS;
}

void RegistryKey::close()
{
    handle_.reset();
}

bool RegistryKey::readStringValue(const std::wstring& name, std::wstring& value)
{
    wchar_t buffer[kValueBufferChars] = {};
    DWORD size = kValueAnnouncedBytes;
    lastError_ = ::RegQueryValueExW(handle_.get(), name.c_str(), nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(buffer), &size);
    if (lastError_ != ERROR_SUCCESS)
        return false;
    value = buffer;
    return true;
}

bool RegistryKey::deleteValue(const std::wstring& name)
{
    if (isOpen())
        lastError_ = ::RegDeleteKeyValueW(handle_.get(), nullptr, name.c_str());
    else
        lastError_ = ::RegDeleteKeyValueW(root_, path_.c_str(), name.c_str());
    return lastError_ == ERROR_SUCCESS || lastError_ == ERROR_FILE_NOT_FOUND;
}

bool RegistryKey::isEmpty()
{
    DWORD subKeys = 0;
    DWORD values = 0;
    lastError_ = ::RegQueryInfoKeyW(handle_.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                    nullptr, nullptr, nullptr, nullptr);
    return lastError_ == ERROR_SUCCESS && subKeys == 0 && values == 0;
}

std::wstring RegistryKey::displayName() const
{
    return std::wstring(rootName(root_)) + L"\\" + path_;
}
