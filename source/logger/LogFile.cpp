#include "logger/LogFile.h"

#include "base/HandleFacts.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <new>

namespace {

constexpr std::uint64_t kTrimThreshold = 0x100000;  // 1 MiB; exactly this size is kept as it is
// The trims keep the file near 1 MiB; one far past that was made by someone else (the folder is open to
// every user), and even its tail is not worth reading: the log starts afresh instead.
constexpr std::uint64_t kFreshStartSize = 4 * kTrimThreshold;

CRITICAL_SECTION& logLock()
{
    // Built on first use, so statements made before the entry's set-up still find a valid lock.
    static struct Lock {
        CRITICAL_SECTION section;
        Lock() { ::InitializeCriticalSection(&section); }
    } lock;
    return lock.section;
}

std::atomic<Logger*> g_logger{nullptr};

bool isUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::wstring folderOf(const std::wstring& path)
{
    const std::wstring::size_type slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Opens an existing file, or makes a new one. Never "open always": on a dangling link that would
// create the link's target, wherever it points.
UniqueKernelHandle openLogFile(const std::wstring& fileName, DWORD access)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    UniqueKernelHandle file(::CreateFileW(fileName.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file && ::GetLastError() == ERROR_FILE_NOT_FOUND)
        file.reset(::CreateFileW(fileName.c_str(), access, share, nullptr, CREATE_NEW, flags, nullptr));
    return file;
}

bool isPlainObject(const FileFacts& facts, bool expectFolder)
{
    if (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return false;
    const bool isFolder = (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder != expectFolder)
        return false;
    return expectFolder || facts.links == 1;
}

// The date line of the set-up: strftime's "%c" in the "C" locale, cut at its first line break.
std::wstring currentDateLine()
{
    char buffer[100] = {};
    const std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now))
        std::strftime(buffer, sizeof buffer, "%c", local);
    std::string text(buffer);
    const std::string::size_type newline = text.find('\n');
    if (newline != std::string::npos)
        text.erase(newline);
    return std::wstring(text.begin(), text.end());
}

}  // namespace

void initializeLogLock()
{
    logLock();
}

LogLockGuard::LogLockGuard()
{
    ::EnterCriticalSection(&logLock());
}

LogLockGuard::~LogLockGuard()
{
    ::LeaveCriticalSection(&logLock());
}

Logger& Logger::instance()
{
    LogLockGuard guard;
    Logger* logger = g_logger.load();
    if (!logger) {
        logger = new Logger;
        g_logger.store(logger);
    }
    return *logger;
}

bool Logger::exists()
{
    return g_logger.load() != nullptr;
}


bool Logger::Init(const std::wstring& path, bool verbose)
{
    LogLockGuard guard;
    if (open_)
        return false;

    const std::wstring folder = folderOf(path);
    if (!folder.empty() && !::PathFileExistsW(folder.c_str()))
        ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);

    bool opened = false;
    if (!path.empty()) {
        path_ = path;
        opened = openPlainFile(path + L".txt");
    }
    if (opened) {
        widenAccess();
        LARGE_INTEGER size = {};
        ::GetFileSizeEx(file_.get(), &size);
        trackedSize_ = static_cast<std::uint64_t>(size.QuadPart);
    }
    open_ = opened;

    write(LogLevelEvent, "Logger::Init", L"LogFile: " + path, __FILE__, __LINE__);
    write(LogLevelEvent, "Logger::Init", currentDateLine(), __FILE__, __LINE__);
    verbose_ = verbose;
    return opened;
}

std::wstring Logger::filePath() const
{
    LogLockGuard guard;
    return open_ ? path_ + L".txt" : std::wstring();
}

void Logger::close()
{
    LogLockGuard guard;
    if (file_)
        ::FlushFileBuffers(file_.get());
    file_.reset();
    folder_.reset();
    open_ = false;
}

Logger::~Logger()
{
    close();
}

bool Logger::openPlainFile(const std::wstring& fileName)
{
    const std::wstring folder = folderOf(fileName);
    if (!folder.empty()) {
        // No delete sharing: while the log is open, the folder cannot be renamed or replaced by a link.
        folder_.reset(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        // Asked twice: some file systems report a link only through the path.
        FileFacts facts;
        const DWORD attributes = ::GetFileAttributesW(folder.c_str());
        if (!folder_ || !readFileFacts(folder_.get(), facts) || !isPlainObject(facts, true) ||
            attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            folder_.reset();
            return false;
        }
    }

    // A link planted at the name is refused before the open could follow it and create its target.
    // The folder's listing shows the entry itself; an entry that cannot be resolved is a dangling link.
    WIN32_FIND_DATAW entry;
    UniqueFindHandle find(::FindFirstFileW(fileName.c_str(), &entry));
    if (find && ((entry.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
                 ::GetFileAttributesW(fileName.c_str()) == INVALID_FILE_ATTRIBUTES))
        return false;

    canWriteAccessList_ = true;
    file_ = openLogFile(fileName, GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC);
    if (!file_ && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // A file made by someone else: log to it, but leave its access list alone.
        canWriteAccessList_ = false;
        file_ = openLogFile(fileName, GENERIC_READ | GENERIC_WRITE);
    }
    FileFacts facts;
    if (!file_ || !readFileFacts(file_.get(), facts) || !isPlainObject(facts, false) ||
        (folder_ && !isEntryOfFolder(file_.get(), folder_.get(), fileName.substr(folder.size() + 1)))) {
        file_.reset();
        folder_.reset();
        return false;
    }
    return true;
}

UniqueLocalMemory widenedAccessList(PACL existing)
{
    constexpr const wchar_t* kGroups[] = {L"S-1-5-32-545", L"S-1-1-0"};  // Users, Everyone
    UniqueLocalMemory sids[2];
    EXPLICIT_ACCESS_W entries[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (!::ConvertStringSidToSidW(kGroups[i], reinterpret_cast<PSID*>(sids[i].put())))
            return UniqueLocalMemory();
        entries[i].grfAccessPermissions = GENERIC_ALL;
        entries[i].grfAccessMode = GRANT_ACCESS;
        entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i].get());
    }
    UniqueLocalMemory list;
    if (::SetEntriesInAclW(2, entries, existing, reinterpret_cast<PACL*>(list.put())) != ERROR_SUCCESS)
        return UniqueLocalMemory();
    return list;
}

// Users and Everyone get full access, so that a later unelevated run can append to the same log.
void Logger::widenAccess()
{
    if (!canWriteAccessList_)
        return;
    PACL oldDacl = nullptr;
    UniqueLocalMemory descriptor;
    if (::GetSecurityInfo(file_.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldDacl,
                          nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put())) != ERROR_SUCCESS)
        return;

    const UniqueLocalMemory newDacl = widenedAccessList(oldDacl);
    if (!newDacl)
        return;
    ::SetSecurityInfo(file_.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      static_cast<PACL>(newDacl.get()), nullptr);
}

bool Logger::write(LogLevel level, const char* function, const std::wstring& text, const char* sourceFile,
                   int line)
{
    (void)function;
    (void)sourceFile;
    (void)line;
    LogLockGuard guard;
    if (((level == LogLevelDebug || level == LogLevelHelp) && !verbose_) || !open_)
        return open_;

    const std::uint32_t sequence = lineCounter_++;
    if (file_) {
        const std::string bytes = formatLogLine(sequence, level, static_cast<std::int64_t>(std::time(nullptr)), text);
        appendBytes(bytes);
        if (trackedSize_ > kTrimThreshold)
            trim(bytes);
    }
    return open_;
}

void Logger::appendBytes(const std::string& bytes)
{
    // Other openers share the file, so the end is looked up for every line, as append mode does.
    LARGE_INTEGER end = {};
    ::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, &end, FILE_END);
    // Handed to the system at once, so a program ended by force loses no line; forced to the disk only
    // at close, since a removal logs a line per item and a flush per line costs a disk round trip.
    DWORD written = 0;
    ::WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    LARGE_INTEGER position = {};
    ::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, &position, FILE_CURRENT);
    trackedSize_ = static_cast<std::uint64_t>(position.QuadPart);
}

// Cuts the oldest part away, keeping about 85% of the file from a line break on. Only the part that may
// be kept is read (and the byte before it, which may be the line break's first half); it is rewritten
// through the handle already open, so the trim cannot be redirected to another file. Sizes are 64-bit:
// anyone may make the file as large as the disk allows.
void Logger::trim(const std::string& lastLine)
{
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file_.get(), &size) || size.QuadPart < 0)
        return;
    const std::uint64_t length = static_cast<std::uint64_t>(size.QuadPart);
    if (length > kFreshStartSize) {
        startAfresh(length, lastLine);
        return;
    }
    const std::uint64_t target = trackedSize_ * 85 / 100;
    const std::uint64_t cut = length > target ? length - target : 0;
    const std::uint64_t readFrom = cut > 0 ? cut - 1 : 0;
    const std::size_t tailLength = static_cast<std::size_t>(length - readFrom);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[tailLength + 1]);
    if (!buffer)
        return;

    LARGE_INTEGER start = {};
    start.QuadPart = static_cast<LONGLONG>(readFrom);
    ::SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN);
    DWORD read = 0;
    if (!::ReadFile(file_.get(), buffer.get(), static_cast<DWORD>(tailLength), &read, nullptr))
        return;

    // Positions below are in the buffer: the file's position less readFrom.
    std::size_t keepFrom = static_cast<std::size_t>(cut - readFrom);
    const std::size_t searchEnd =
        target > readFrom ? static_cast<std::size_t>(std::min<std::uint64_t>(target - readFrom, read)) : 0;
    bool atLineBreak = false;
    for (std::size_t i = keepFrom; i < searchEnd; ++i) {
        if (buffer[i] == '\n') {
            // The kept part begins with the whole line break, so its first line is an empty one.
            keepFrom = (i > 0 && buffer[i - 1] == '\r') ? i - 1 : i;
            atLineBreak = true;
            break;
        }
    }
    // Without a line break in reach, the cut moves past the rest of a character it would split (at
    // most three bytes follow a character's first).
    for (int skipped = 0; !atLineBreak && skipped < 3 && keepFrom < read && isUtf8Continuation(buffer[keepFrom]);
         ++skipped)
        ++keepFrom;
    if (keepFrom > read)
        keepFrom = read;

    ::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN);
    DWORD written = 0;
    ::WriteFile(file_.get(), buffer.get() + keepFrom, static_cast<DWORD>(read - keepFrom), &written, nullptr);
    ::SetEndOfFile(file_.get());
    LARGE_INTEGER position = {};
    ::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, &position, FILE_CURRENT);
    trackedSize_ = static_cast<std::uint64_t>(position.QuadPart);
}

// Empties the file and writes the line that found it too large, then says what happened to the rest.
void Logger::startAfresh(std::uint64_t length, const std::string& lastLine)
{
    ::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN);
    ::SetEndOfFile(file_.get());
    trackedSize_ = 0;
    appendBytes(lastLine);
    appendBytes(formatLogLine(lineCounter_++, LogLevelWarning, static_cast<std::int64_t>(std::time(nullptr)),
                              L"Log file of " + std::to_wstring(length) +
                                  L" bytes was far over its limit; started afresh."));
}

