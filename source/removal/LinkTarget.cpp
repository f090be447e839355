#include "removal/LinkTarget.h"

#include "base/PathText.h"
#include "base/UniqueHandle.h"
#include "removal/FolderHandles.h"
#include "utilities/PathUtils.h"

#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// The layout of the two kinds of name-surrogate reparse data that carry a path: a symbolic link's and
// a mount point's (junction's); the SDK declares it only in the driver kit.
struct ReparseHeader {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
};
constexpr ULONG kRelativeSymbolicLink = 1;

std::wstring nameAt(const BYTE* names, std::size_t available, WORD offset, WORD length)
{
    if (static_cast<std::size_t>(offset) + length > available)
        return std::wstring();
    std::wstring name(length / sizeof(wchar_t), L'\0');
    std::memcpy(&name[0], names + offset, name.size() * sizeof(wchar_t));
    return name;
}

}  // namespace

std::wstring linkTargetFromReparseData(const BYTE* data, std::size_t returned, const std::wstring& linkPath)
{
    if (!data || returned < sizeof(ReparseHeader))
        return std::wstring();
    ReparseHeader header;
    std::memcpy(&header, data, sizeof header);
    std::size_t namesStart = sizeof(ReparseHeader);
    ULONG flags = 0;
    if (header.tag == IO_REPARSE_TAG_SYMLINK) {
        if (returned < namesStart + sizeof flags)
            return std::wstring();
        std::memcpy(&flags, data + namesStart, sizeof flags);
        namesStart += sizeof flags;
    } else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return std::wstring();
    }
    const BYTE* names = data + namesStart;
    const std::size_t available = returned - namesStart;
    // The substitute name is where the system goes; the print name is free text of the link maker's.
    const std::wstring target = nameAt(names, available, header.substituteOffset, header.substituteLength);
    if (target.empty())
        return std::wstring();
    if (flags & kRelativeSymbolicLink) {
        // "C:\\Games\\..\\Data" as "C:\\Data": text only, nothing on disk is asked.
        const std::wstring joined = parentPath(linkPath) + L'\\' + target;
        const std::wstring resolved = fullPathName(joined);
        return resolved.empty() ? joined : resolved;
    }
    return readablePath(target);
}

namespace {

std::wstring targetFromReparseData(HANDLE link, const std::wstring& linkPath)
{
    std::vector<BYTE> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD returned = 0;
    if (!::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &returned, nullptr))
        return std::wstring();
    return linkTargetFromReparseData(buffer.data(), returned, linkPath);
}

}  // namespace

std::wstring readablePath(const std::wstring& path)
{
    return withoutLongPathPrefix(path);
}

std::wstring linkTargetText(HANDLE folder, const std::wstring& name, const std::wstring& linkPath)
{
    UniqueKernelHandle link;
    FileIdentity identity;
    if (!openEntry(folder, name, EntryKind::Any, OpenPurpose::Inspect, link) ||
        !queryIdentity(link.get(), true, identity))
        return std::wstring();
    if (isLinkReparsePoint(identity.attributes, identity.reparseTag))
        return targetFromReparseData(link.get(), linkPath);
    // The platform opened what the link leads to: its final path is the target.
    return readablePath(finalPathOf(link.get()));
}
