/*
 * Deletes one file while checking that each step still acts on the file that was listed. A
 * constructor either takes a folder handle and listed id from the caller, or opens the file's
 * folder itself through a TreeWalk and records why it could not. Every open goes through
 * openUnchecked, which fails at once when the folder was left alone or never opened. confirm then
 * compares the opened file's id with the known one, or records it when none is known yet. Any
 * mismatch is reported a single time through reportChanged.
 */
#include "removal/FileTarget.h"

#include "base/HandleFacts.h"
#include "logger/LogService_win.h"
#include "base/PathText.h"
#include "utilities/LongPath.h"
#include "utilities/PathUtils.h"

#include <utility>

// A caller's claim to hold the path counts only when no name on it ends in a dot or a space.
FileTarget::FileTarget(HANDLE folder, std::wstring name, std::wstring path, LONGLONG listedId, bool pathHeld)
    : folder_(folder), name_(std::move(name)), path_(std::move(path)), idKnown_(true), id_(listedId),
      plainNames_(hasOnlyPlainPathNames(path_)), pathHeld_(pathHeld && plainNames_)
{
}

FileTarget::FileTarget(std::wstring path) : path_(std::move(path)), plainNames_(hasOnlyPlainPathNames(path_))
{
    std::wstring folder;
    // When the split fails, folder_ stays null, so every later open fails with ERROR_INVALID_NAME.
    if (!splitFolderAndName(path_, folder, name_)) {
        folderError_ = ERROR_INVALID_NAME;
        return;
    }
    openFolder(folder);
}

FileTarget::FileTarget(const TreeRoot& folder, std::wstring name)
    : name_(std::move(name)), path_(folder.path() + L'\\' + name_), plainNames_(hasOnlyPlainPathNames(path_))
{
    openFolder(folder);
}

void FileTarget::openFolder(const TreeRoot& folder)
{
    // The walk is kept as a member because folder_ borrows its handle, which lives only as long as
    // ownFolder_.
    ownFolder_ = std::make_unique<TreeWalk>(folder);
    switch (ownFolder_->openRoot()) {
    case TreeWalk::Root::Folder:
        folder_ = ownFolder_->folders().front().handle.get();
        pathHeld_ = ownFolder_->folders().front().pinned && plainNames_;
        return;
    case TreeWalk::Root::Link:
        LOG_WARNING("FileTarget::openFolder") << L"Left alone, its folder is a link: " << path_;
        folderLeftAlone_ = true;
        return;
    case TreeWalk::Root::Changed:
    case TreeWalk::Root::LinkOnTheWay:
        folderLeftAlone_ = true;  // the walk said why
        return;
    case TreeWalk::Root::Missing:
    case TreeWalk::Root::NotFolder:
        // The file's folder is missing, whichever of the two names the system reports for that.
        folderError_ = ERROR_PATH_NOT_FOUND;
        return;
    case TreeWalk::Root::Unopened:
        // The walk may leave no error set; access denied is used then, so a Failed open never
        // reports ERROR_SUCCESS.
        folderError_ = ::GetLastError();
        if (folderError_ == ERROR_SUCCESS)
            folderError_ = ERROR_ACCESS_DENIED;
        return;
    case TreeWalk::Root::Refused:
        folderError_ = ERROR_INVALID_NAME;
        return;
    }
}

FileTarget::Opened FileTarget::open(OpenPurpose purpose, EntryKind kind, UniqueKernelHandle& file) const
{
    const Opened opened = openUnchecked(purpose, kind, file);
    return opened == Opened::Yes ? confirm(file) : opened;
}

FileTarget::Opened FileTarget::openForPlainDelete(UniqueKernelHandle& file) const
{
    // With no id known yet, the first checked open records it, and later plain deletes skip the id
    // query.
    if (!idKnown_)
        return open(OpenPurpose::Delete, EntryKind::File, file);
    return openUnchecked(OpenPurpose::Delete, EntryKind::File, file);
}

FileTarget::Opened FileTarget::openUnchecked(OpenPurpose purpose, EntryKind kind, UniqueKernelHandle& file) const
{
    file.reset();
    if (folderLeftAlone_)
        return Opened::Changed;
    if (!folder_) {
        ::SetLastError(folderError_);
        return Opened::Failed;
    }
    if (!openEntry(folder_, name_, kind, purpose, file))
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Opened::Gone : Opened::Failed;
    return Opened::Yes;
}

FileTarget::Opened FileTarget::confirm(UniqueKernelHandle& file) const
{
    LONGLONG id = 0;
    if (!queryFileId(file.get(), id)) {
        file.reset();  // keeps the last error
        return Opened::Failed;
    }
    // For example, if the first open finds id 42, it is stored; a later open that finds 57 returns
    // Changed.
    if (!idKnown_) {
        id_ = id;
        idKnown_ = true;
    } else if (id != id_) {
        file.reset();
        reportChanged();
        return Opened::Changed;
    }
    return Opened::Yes;
}

bool FileTarget::pathStillNamesIt() const
{
    if (!idKnown_) {
        UniqueKernelHandle file;
        // This open records the id when none is known, so the path is compared with the file first
        // opened.
        if (open(OpenPurpose::Inspect, EntryKind::Any, file) != Opened::Yes)
            return false;
    }
    if (pathNamesObject(path_, id_))
        return true;
    reportChanged();
    return false;
}

std::wstring FileTarget::heldFinalPath() const
{
    UniqueKernelHandle file;
    if (open(OpenPurpose::Inspect, EntryKind::File, file) != Opened::Yes)
        return std::wstring();
    const std::wstring final = finalPathOf(file.get());
    // The plain form names the same file while it fits.
    const std::wstring plain = withoutLongPathPrefix(final);
    // For example, "\\?\C:\a\b.txt" is returned as "C:\a\b.txt" unless that plain form needs the
    // long-path form.
    return needsLongPathForm(plain) ? final : plain;
}

void FileTarget::reportChanged() const
{
    // The flag is mutable, so const methods can log a change only once per target.
    if (changeReported_)
        return;
    changeReported_ = true;
    LOG_WARNING("FileTarget::reportChanged") << L"Left alone, changed while being removed: " << path_;
}
