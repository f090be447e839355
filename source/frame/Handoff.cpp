#include "frame/Handoff.h"

#include "frame/LauncherLink.h"
#include "frame/ProgramEnvironment.h"
#include "records/CommandLineOptions.h"
#include "utilities/UninstallUtils.h"
#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"

#include <windows.h>

#include <string>

namespace {

HandoffHook g_hookForTesting = nullptr;

constexpr const wchar_t* kTempFilePrefix = L"tui";
constexpr DWORD kReadChunk = 1 << 16;

void callHook(HandoffStage stage, const std::wstring& copyPath)
{
    if (g_hookForTesting)
        g_hookForTesting(stage, copyPath);
}

// Opens a file or folder itself, never what a link at its name points to.
UniqueKernelHandle openEntry(const std::wstring& path, DWORD access, DWORD share, DWORD flags = 0)
{
    return UniqueKernelHandle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                            flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool readAll(HANDLE file, std::string& bytes)
{
    bytes.clear();
    std::string chunk(kReadChunk, '\0');
    DWORD read = 0;
    while (::ReadFile(file, &chunk[0], kReadChunk, &read, nullptr)) {
        if (read == 0)
            return true;
        bytes.append(chunk, 0, read);
    }
    return false;
}

// Read with no write or delete sharing, so that the file cannot change while it is read.
bool readExecutable(const std::wstring& path, std::string& bytes)
{
    const UniqueKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && readAll(file.get(), bytes) && !bytes.empty();
}

std::wstring finalPathOf(HANDLE handle)
{
    wchar_t buffer[1024] = {};
    const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return (length == 0 || length >= 1024) ? std::wstring() : std::wstring(buffer, length);
}

// The program's temporary folder, held without delete sharing so it cannot be renamed or replaced
// while the copy is made and started. A link is refused: asked through the handle and through the
// path, since some file systems report a link only one way.
UniqueKernelHandle openPlainFolder(const std::wstring& folder)
{
    UniqueKernelHandle handle =
        openEntry(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION info = {};
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (!handle || !::GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
            FILE_ATTRIBUTE_DIRECTORY ||
        attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        LOG_WARNING("performHandoff") << L"The temporary folder is not a plain folder: " << folder;
        return UniqueKernelHandle();
    }
    return handle;
}

// A plain file with one name, and that name the entry of the held folder: no link leads elsewhere.
bool isPlainEntryOf(HANDLE file, HANDLE folder, const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    if (!::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks != 1)
        return false;
    const std::wstring filePath = finalPathOf(file);
    const std::wstring folderPath = finalPathOf(folder);
    const std::wstring leaf = path.substr(path.find_last_of(L'\\') + 1);
    const std::wstring expected = folderPath + L"\\" + leaf;
    return !filePath.empty() && !folderPath.empty() &&
           ::CompareStringOrdinal(filePath.c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool writeAll(HANDLE file, const std::string& bytes)
{
    if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !::SetEndOfFile(file))
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD part = static_cast<DWORD>(bytes.size() - done < kReadChunk ? bytes.size() - done : kReadChunk);
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, part, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// Writes the program's bytes into the (empty) temporary file and returns it held for the start: open
// for reading only, sharing only reading, so nobody can write, rename, delete or replace it, while the
// loader, which opens an image for reading and execution, still can. A handle that may write would
// keep the loader out, so the writing handle hands over to the held one through a bridge that keeps
// the name fixed (no delete sharing); the content is then read back through the held handle, since
// another program could have written during the hand-over. An empty handle when anything is amiss.
UniqueKernelHandle writeHeldCopy(const std::wstring& path, HANDLE folder, const std::string& bytes)
{
    UniqueKernelHandle writer = openEntry(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
    BY_HANDLE_FILE_INFORMATION written = {};
    if (!writer || !isPlainEntryOf(writer.get(), folder, path, written) || !writeAll(writer.get(), bytes))
        return UniqueKernelHandle();
    UniqueKernelHandle bridge = openEntry(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!bridge)
        return UniqueKernelHandle();
    writer.reset();
    callHook(HandoffStage::Bridging, path);
    UniqueKernelHandle held = openEntry(path, GENERIC_READ, FILE_SHARE_READ);
    bridge.reset();

    BY_HANDLE_FILE_INFORMATION heldInfo = {};
    std::string readBack;
    if (!held || !::GetFileInformationByHandle(held.get(), &heldInfo) || !sameFile(written, heldInfo) ||
        !readAll(held.get(), readBack) || readBack != bytes)
        return UniqueKernelHandle();
    return held;
}

// A copy that will not start goes at once, deleted through a handle to the plain entry itself, so that
// nothing put in its place is followed. When that cannot be done (another program holds it without
// delete sharing, or the entry is no longer plain), it goes at the next restart, as a started copy does.
void discardCopy(const std::wstring& path, HANDLE folder)
{
    {
        const UniqueKernelHandle file =
            openEntry(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        BY_HANDLE_FILE_INFORMATION info = {};
        FILE_DISPOSITION_INFO disposition = {TRUE};
        if (file && isPlainEntryOf(file.get(), folder, path, info) &&
            ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition))
            return;
    }
    ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    LOG_WARNING("performHandoff") << L"The temporary copy is left for deletion at the next restart: " << path;
}

// The copy and its folder, both held until the copy has started.
struct HeldCopy {
    std::wstring path;
    UniqueKernelHandle folder;
    UniqueKernelHandle file;
};

// Steps 1 to 4: the copy, written and held. False when any of them fails.
bool makeHeldCopy(HeldCopy& copy)
{
    wchar_t ownPath[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, ownPath, MAX_PATH + 1);
    if (length == 0 || length >= MAX_PATH + 1)
        return false;  // none, or cut short
    std::wstring folder;
    if (!getProgramTempFolder(folder))
        return false;
    // Without its trailing separator: a path through a link with one names the link's target.
    copy.folder = openPlainFolder(folder.substr(0, folder.size() - 1));
    if (!copy.folder || !makeTempFileName(folder, kTempFilePrefix, copy.path))
        return false;
    std::string bytes;
    if (!readExecutable(ownPath, bytes)) {
        discardCopy(copy.path, copy.folder.get());
        return false;
    }
    copy.file = writeHeldCopy(copy.path, copy.folder.get(), bytes);
    if (!copy.file) {
        LOG_WARNING("performHandoff") << L"The temporary copy could not be held unchanged: " << copy.path;
        discardCopy(copy.path, copy.folder.get());
        return false;
    }
    return true;
}

}  // namespace

void setHandoffHookForTesting(HandoffHook hook)
{
    g_hookForTesting = hook;
}

bool performHandoff(const CommandLineOptions& options, WaitedCopy* waited)
{
    HeldCopy copy;
    LauncherHandles handles;
    std::wstring launcherArgument;
    if (!makeHeldCopy(copy) || (waited && !makeLauncherHandles(*waited, handles, launcherArgument))) {
        LOG_ERROR("performHandoff") << L"Unable to hand off to temporary copy";
        return false;
    }

    // The copy's argument 0 is its own path; this process's arguments follow from their argument 0.
    const std::wstring& copyPath = copy.path;
    ArgumentList arguments = {copyPath};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    if (waited)
        arguments.push_back(launcherArgument);
    arguments.push_back(L"/Handoff");
    arguments.push_back(L"/WaitForExit");

    ::MoveFileExW(copyPath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    LOG_EVENT("performHandoff") << L"Handing off to temporary copy " << copyPath;
    callHook(HandoffStage::Held, copyPath);
    // The launcher's handles close here once the copy has its own: the pipe then breaks when the copy
    // ends, reported or not, so the launcher's wait always ends.
    const bool started = waited ? launchInheriting(arguments, {handles.process.get(), handles.resultWriter.get()},
                                                   waited->process)
                                : launch(arguments);
    if (started)
        return true;
    LOG_ERROR("performHandoff") << L"Unable to hand off to temporary copy";
    return false;
}
