#include "frame/Handoff.h"

#include "frame/LauncherLink.h"
#include "frame/ProgramEnvironment.h"
#include "frame/SignedBuild.h"
#include "records/CommandLineOptions.h"
#include "removal/AdminOnlyPath.h"
#include "utilities/UninstallUtils.h"
#include "base/HandleFacts.h"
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

using AreMappedFilesTheSameCall = LONG(WINAPI*)(PVOID, PVOID);

// Whether the open file is the one the running program was mapped from: mapped as an image here, the
// system compares the two images' files, whatever names either has by now.
bool isRunningImage(HANDLE file)
{
    // ntdll is mapped into every process from the system folder before any of its code runs.
    const auto same = reinterpret_cast<AreMappedFilesTheSameCall>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtAreMappedFilesTheSame")));
    const UniqueKernelHandle mapping(::CreateFileMappingW(file, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
    if (!same || !mapping)
        return false;
    void* const view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (!view)
        return false;
    const bool proven = same(::GetModuleHandleW(nullptr), view) == 0;
    ::UnmapViewOfFile(view);
    return proven;
}

enum class ImageRead { Read, Changed, Failed };

// The running image's file, read through a handle opened without write or delete sharing, so that it
// cannot change while it is read. Changed when the file at the path is not the running image, or gone.
ImageRead readRunningImage(const std::wstring& path, std::string& bytes)
{
    const UniqueKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ImageRead::Changed : ImageRead::Failed;
    }
    if (!isRunningImage(file.get()))
        return ImageRead::Changed;
    return readAll(file.get(), bytes) && !bytes.empty() ? ImageRead::Read : ImageRead::Failed;
}

// A plain file with one name, and that name the entry of the held folder: no link leads elsewhere.
bool isPlainEntryOf(HANDLE file, HANDLE folder, const std::wstring& path, FileFacts& facts)
{
    return readFileFacts(file, facts) &&
           !(facts.attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) && facts.links == 1 &&
           isEntryOfFolder(file, folder, path.substr(path.find_last_of(L'\\') + 1));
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
    FileFacts written;
    if (!writer || !isPlainEntryOf(writer.get(), folder, path, written) || !writeAll(writer.get(), bytes))
        return UniqueKernelHandle();
    UniqueKernelHandle bridge = openEntry(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!bridge)
        return UniqueKernelHandle();
    writer.reset();
    callHook(HandoffStage::Bridging, path);
    UniqueKernelHandle held = openEntry(path, GENERIC_READ, FILE_SHARE_READ);
    bridge.reset();

    FileFacts heldFacts;
    std::string readBack;
    if (!held || !readFileFacts(held.get(), heldFacts) || !isSameFile(written, heldFacts) ||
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
        FileFacts info;
        FILE_DISPOSITION_INFO disposition = {TRUE};
        if (file && isPlainEntryOf(file.get(), folder, path, info) &&
            ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition))
            return;
    }
    ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    LOG_WARNING("discardCopy") << L"The temporary copy is left for deletion at the next restart: " << path;
}

// The copy and its folder, both held until the copy has started, and the program's own file with every
// folder above it, held from before it is read until then.
struct HeldCopy {
    AdminOnlyPath launcher;
    std::wstring path;
    std::wstring folderPath;
    AdminOnlyPath folder;  // the temporary folder and every folder above it
    UniqueKernelHandle file;
};

// Steps 1 to 4: the running image read, the copy written and held.
HandoffResult makeHeldCopy(HeldCopy& copy)
{
    wchar_t ownPath[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, ownPath, MAX_PATH + 1);
    if (length == 0 || length >= MAX_PATH + 1)
        return HandoffResult::InPlace;  // none, or cut short
    callHook(HandoffStage::Starting, ownPath);
    // The copy starts elevated without a prompt, so its bytes must be what administrators alone could
    // have put there: a file another user may write could be changed through a view mapped before the
    // start, which neither the system's comparison of the images nor a handle opened now would see.
    // Such a file is copied only when the build pins its publisher: the copy must then prove itself
    // the publisher's signed build of the running image (SignedBuild.h).
    const bool adminOnly = copy.launcher.holdAdminOnly(ownPath, AdminOnlyObject::Program);
    if (!adminOnly && publisherPin().empty()) {
        LOG_WARNING("makeHeldCopy") << L"Running in place, the program's own file can be changed by other users: "
                                      << ownPath;
        return HandoffResult::InPlace;
    }
    std::string bytes;
    switch (readRunningImage(ownPath, bytes)) {
    case ImageRead::Read:
        break;
    case ImageRead::Changed:
        LOG_ERROR("makeHeldCopy") << L"The program's own file changed after it started: " << ownPath;
        return HandoffResult::Refused;
    case ImageRead::Failed:
        return HandoffResult::InPlace;
    }

    // Without its trailing separator: a path through a link with one names the link's target.
    const std::wstring folderPath = makeFreshFolder(temporaryRoot(), [](const std::wstring& folder) {
        callHook(HandoffStage::FolderNamed, folder);
    });
    if (folderPath.empty())
        return HandoffResult::InPlace;
    copy.folderPath = folderPath;
    const std::wstring folder = folderPath + L"\\";
    if (!copy.folder.holdAdminOnly(folderPath, AdminOnlyObject::Folder)) {
        LOG_ERROR("makeHeldCopy") << L"The temporary folder can be changed by other users: " << folderPath;
        return HandoffResult::InPlace;
    }
    if (!makeTempFileName(folder, kTempFilePrefix, copy.path))
        return HandoffResult::InPlace;
    copy.file = writeHeldCopy(copy.path, copy.folder.object(), bytes);
    if (!copy.file) {
        LOG_WARNING("makeHeldCopy") << L"The temporary copy could not be held unchanged: " << copy.path;
        return HandoffResult::InPlace;
    }
    if (!adminOnly && !isPublishersBuildOfRunningImage(copy.file.get(), copy.path, bytes)) {
        LOG_WARNING("makeHeldCopy") << L"Running in place, the program's own file can be changed by other users "
                                       L"and its copy is not the publisher's signed build: "
                                    << ownPath;
        return HandoffResult::InPlace;
    }
    return HandoffResult::HandedOff;
}

// A copy that will not start goes at once (discardCopy), and so does the folder made for it, empty by
// then; one still holding the copy (left for the restart) stays, empty once the restart has run.
void discardCopyAndFolder(HeldCopy& copy)
{
    copy.file.reset();
    if (!copy.path.empty())
        discardCopy(copy.path, copy.folder.object());
    copy.folder.release();
    if (!copy.folderPath.empty())
        ::RemoveDirectoryW(copy.folderPath.c_str());
}

}  // namespace

void setHandoffHookForTesting(HandoffHook hook)
{
    g_hookForTesting = hook;
}

HandoffResult performHandoff(const CommandLineOptions& options, WaitedCopy* waited)
{
    HeldCopy copy;
    LauncherHandles handles;
    std::wstring launcherArgument;
    const HandoffResult made = makeHeldCopy(copy);
    if (made == HandoffResult::Refused) {
        discardCopyAndFolder(copy);
        return made;
    }
    if (made != HandoffResult::HandedOff) {
        discardCopyAndFolder(copy);
        LOG_ERROR("performHandoff") << L"Unable to hand off to temporary copy";
        return HandoffResult::InPlace;
    }
    if (waited && !makeLauncherHandles(*waited, handles, launcherArgument)) {
        discardCopyAndFolder(copy);
        LOG_ERROR("performHandoff") << L"Unable to hand off to temporary copy";
        return HandoffResult::InPlace;
    }

    // The copy's argument 0 is its own path; this process's arguments follow from their argument 0.
    const std::wstring& copyPath = copy.path;
    ArgumentList arguments = {copyPath};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    if (waited)
        arguments.push_back(launcherArgument);
    arguments.push_back(L"/Handoff");
    arguments.push_back(L"/WaitForExit");

    // The copy, then its emptied folder, at the next restart.
    ::MoveFileExW(copyPath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    ::MoveFileExW(copy.folderPath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    LOG_EVENT("performHandoff") << L"Handing off to temporary copy " << copyPath;
    callHook(HandoffStage::Held, copyPath);
    // The launcher's handles close here once the copy has its own: the pipe then breaks when the copy
    // ends, reported or not, so the launcher's wait always ends.
    const bool started = waited ? launchInheriting(arguments, {handles.process.get(), handles.resultWriter.get()},
                                                   waited->process)
                                : launch(arguments);
    if (started)
        return HandoffResult::HandedOff;
    discardCopyAndFolder(copy);
    LOG_ERROR("performHandoff") << L"Unable to hand off to temporary copy";
    return HandoffResult::InPlace;
}
