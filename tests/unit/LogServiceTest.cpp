#include "TestSupport.h"
#include "base/UniqueHandle.h"
#include "logger/LogService_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace testing_support;

namespace {

const char* const kBanner = "\r\n*************************\r\nTavrel Uninstall\r\n*************************\r\n\r\n";
// One written line without its line end: number, tab, "[Mon dd HH:MM:SS] ", level, tab, text.
const std::regex kLineShape(R"(^(\d+):\t\[[A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2}\] ([A-Za-z]*)\t(.*)$)");
constexpr std::size_t kStampLength = 18;  // "[Dec 06 12:15:05] "

using ParsedLine = LogLine;

// The lines of one run: everything after the last banner, each of the written shape.
std::vector<ParsedLine> linesOfLastRun(const std::string& content)
{
    std::vector<ParsedLine> lines = logLinesOfLastRun(content);
    for (const ParsedLine& line : lines)
        if (line.number == kMalformedLogLine)
            ADD_FAILURE() << line.text;
    return lines;
}

class LoggerFile : public ::testing::Test {
protected:
    std::wstring base() const { return scratch_ / L"Log"; }
    std::wstring file() const { return base() + L".txt"; }
    std::string content() const { return readFileBytes(file()); }

    ScratchFolder scratch_;
};

TEST_F(LoggerFile, FreshFileGetsBannerThenSetUpLinesNumberedFromZero)
{
    Logger logger;
    ASSERT_TRUE(logger.Init(base(), false));
    EXPECT_TRUE(logger.write(LogLevelError, "Test::run", L"Failed (5)", __FILE__, __LINE__));

    const std::string text = content();
    ASSERT_EQ(0u, text.find(kBanner)) << "the file starts with the banner, a blank line first";
    const std::vector<ParsedLine> lines = linesOfLastRun(text);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(0u, lines[0].number);
    EXPECT_EQ("Event", lines[0].level);
    const std::wstring widePath = base();
    const std::string path(widePath.begin(), widePath.end());
    EXPECT_EQ("LogFile: " + path, lines[0].text) << "the path is written without .txt";
    EXPECT_EQ(1u, lines[1].number);
    EXPECT_TRUE(std::regex_match(lines[1].text, std::regex(R"(\d{2}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")))
        << lines[1].text;
    EXPECT_EQ(2u, lines[2].number);
    EXPECT_EQ("Error", lines[2].level);
    EXPECT_EQ("Failed (5)", lines[2].text);
    EXPECT_EQ("\r\n", text.substr(text.size() - 2));
}

TEST_F(LoggerFile, SecondRunAppendsItsOwnBannerAndNumbersFromZeroAgain)
{
    {
        Logger first;
        ASSERT_TRUE(first.Init(base(), false));
        first.write(LogLevelEvent, "Test::run", L"first run", __FILE__, __LINE__);
    }
    const std::string before = content();
    Logger second;
    ASSERT_TRUE(second.Init(base(), false));
    second.write(LogLevelEvent, "Test::run", L"second run", __FILE__, __LINE__);

    const std::string after = content();
    ASSERT_EQ(0u, after.find(before)) << "earlier runs stay as they were";
    const std::vector<ParsedLine> lines = linesOfLastRun(after);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(0u, lines[0].number);
    EXPECT_EQ("second run", lines[2].text);
}

TEST_F(LoggerFile, LevelNamesAndVerboseOnlyLevels)
{
    struct LevelCase {
        int level;
        const char* name;  // nullptr: not written while verbose is off
    };
    const LevelCase cases[] = {{0, "UNUSED"}, {1, "Error"}, {2, "Warning"}, {3, nullptr}, {4, nullptr},
                               {5, "Event"},  {6, "Action"}, {7, ""},      {-1, ""}};
    Logger logger;
    ASSERT_TRUE(logger.Init(base(), false));
    std::vector<std::string> expected;
    for (const LevelCase& c : cases) {
        logger.write(static_cast<LogLevel>(c.level), "Test::run", L"level " + std::to_wstring(c.level), __FILE__,
                     __LINE__);
        if (c.name)
            expected.push_back(c.name);
    }
    const std::vector<ParsedLine> lines = linesOfLastRun(content());
    ASSERT_EQ(expected.size() + 2, lines.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(i + 2, lines[i + 2].number) << "skipped levels use up no numbers";
        EXPECT_EQ(expected[i], lines[i + 2].level);
    }
    EXPECT_NE(std::string::npos, content().find("] \tlevel 7")) << "an unknown level leaves the name empty";
}

TEST_F(LoggerFile, VerboseWritesDebugAndHelpButNotTheSetUpLinesLevel)
{
    Logger logger;
    ASSERT_TRUE(logger.Init(base(), true));
    logger.write(LogLevelDebug, "Test::run", L"debug", __FILE__, __LINE__);
    logger.write(LogLevelHelp, "Test::run", L"help", __FILE__, __LINE__);
    const std::vector<ParsedLine> lines = linesOfLastRun(content());
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("Debug", lines[2].level);
    EXPECT_EQ("Help", lines[3].level);
}

TEST_F(LoggerFile, TextIsWrittenAsUtf8OnOneLineWhateverItHolds)
{
    struct Case {
        const wchar_t* text;
        const char* bytes;
    };
    const Case cases[] = {
        {L"C:\\Games\\Tavrel ~\t!", "C:\\Games\\Tavrel ~\t!"},  // ASCII: as it is
        // One line per call: a line break inside a message is shown, never made.
        {L"one\r\ntwo\nExit code: 0", "one\xE2\x90\x8D\xE2\x90\x8Atwo\xE2\x90\x8A" "Exit code: 0"},
        {L"caf\x00E9 \x00FF", "caf\xC3\xA9 \xC3\xBF"},                                        // two bytes
        {L"C:\\\x0418\x0433\x0440\x044B", "C:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B"},          // C:\Igry
        {L"D:\\\x30B2\x30FC\x30E0 \xFFFD", "D:\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 \xEF\xBF\xBD"},  // three
        {L"\xD83C\xDFAE save", "\xF0\x9F\x8E\xAE save"},  // a pair of surrogates: one character, four bytes
        {L"a\xD83C b\xDC00", "a\xEF\xBF\xBD b\xEF\xBF\xBD"},  // lone surrogates
        // Other control characters and bidi overrides and isolates, from any writer, are marked.
        {L"x\x07y\x1Bz\x7F\x85", "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD"},
        {L"cod.\x202Etxt.exe \x2066q\x2069", "cod.\xEF\xBF\xBDtxt.exe \xEF\xBF\xBDq\xEF\xBF\xBD"},
    };
    Logger logger;
    ASSERT_TRUE(logger.Init(base(), false));
    for (const Case& c : cases)
        logger.write(LogLevelEvent, "Test::run", std::wstring(L"<") + c.text + L">", __FILE__, __LINE__);
    const std::string written = content();
    for (const Case& c : cases)
        EXPECT_NE(std::string::npos, written.find("] Event\t<" + std::string(c.bytes) + ">\r\n")) << c.bytes;
}

TEST_F(LoggerFile, InitTwiceRefusesAndChangesNothing)
{
    Logger logger;
    ASSERT_TRUE(logger.Init(base(), false));
    const std::string before = content();
    ScratchFolder other;
    EXPECT_FALSE(logger.Init(other / L"Other", true));
    EXPECT_EQ(before, content());
    EXPECT_FALSE(fileExists(other / L"Other.txt"));
    logger.write(LogLevelDebug, "Test::run", L"still not verbose", __FILE__, __LINE__);
    EXPECT_EQ(before, content());
}

TEST_F(LoggerFile, FailedOpenWritesNothingAnywhereAndMayBeRetried)
{
    Logger logger;
    ASSERT_TRUE(::CreateDirectoryW(file().c_str(), nullptr)) << "a folder where the file should be";
    EXPECT_FALSE(logger.Init(base(), false));
    EXPECT_EQ(L"", logger.filePath()) << "no file is open, so none is named";
    EXPECT_FALSE(logger.write(LogLevelError, "Test::run", L"lost", __FILE__, __LINE__));
    EXPECT_FALSE(logger.Init(L"", false));
    ::RemoveDirectoryW(file().c_str());
    ASSERT_TRUE(logger.Init(base(), false)) << "a logger that failed to open may try again";
    EXPECT_EQ(file(), logger.filePath());
    const std::vector<ParsedLine> lines = linesOfLastRun(content());
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[0].number) << "the failed attempt used up no numbers";
}

TEST_F(LoggerFile, EveryLineIsInTheFileAsSoonAsItIsWrittenAndCloseEndsTheLog)
{
    Logger logger;
    EXPECT_EQ(L"", logger.filePath()) << "before Init";
    ASSERT_TRUE(logger.Init(base(), false));
    EXPECT_EQ(file(), logger.filePath()) << "the full path, with .txt";
    EXPECT_TRUE(logger.write(LogLevelEvent, "Test::run", L"before close", __FILE__, __LINE__));
    EXPECT_NE(std::string::npos, content().find("] Event\tbefore close\r\n")) << "read back while still open";
    logger.close();
    EXPECT_FALSE(logger.isOpen());
    EXPECT_EQ(L"", logger.filePath()) << "after close";
    EXPECT_FALSE(logger.write(LogLevelEvent, "Test::run", L"after close", __FILE__, __LINE__));
    const std::string text = content();
    EXPECT_EQ(3u, linesOfLastRun(text).size());
    EXPECT_EQ(std::string::npos, text.find("after close"));
    EXPECT_TRUE(::DeleteFileW(file().c_str())) << "the file is no longer held open";
}

// The access the file's list grants the SID through allowing entries of its own (0 when none), with
// GENERIC_ALL read as the file's full access.
DWORD accessGrantedIn(PACL dacl, const wchar_t* sidText)
{
    PSID sid = nullptr;
    ::ConvertStringSidToSidW(sidText, &sid);
    DWORD granted = 0;
    for (DWORD i = 0; dacl && sid && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if (::EqualSid(&ace->SidStart, sid))
            granted |= (ace->Mask & GENERIC_ALL) ? FILE_ALL_ACCESS : ace->Mask;
    }
    ::LocalFree(sid);
    return granted;
}

DWORD accessGrantedTo(const std::wstring& path, const wchar_t* sidText)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return 0;
    const DWORD granted = accessGrantedIn(dacl, sidText);
    ::LocalFree(descriptor);
    return granted;
}

// Whether the platform keeps an access list set on a file: an entry for Users alone is set on a probe
// and read back. Wine keeps none; it answers with a list made up from the Unix mode bits, in which
// Everyone stands for the "other" bits and Users never appears.
bool platformKeepsFileAccessLists(const std::wstring& probe)
{
    PSID users = nullptr;
    ::ConvertStringSidToSidW(L"S-1-5-32-545", &users);
    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = FILE_ALL_ACCESS;
    entry.grfAccessMode = SET_ACCESS;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(users);
    PACL dacl = nullptr;
    ::SetEntriesInAclW(1, &entry, nullptr, &dacl);
    ::SetNamedSecurityInfoW(const_cast<LPWSTR>(probe.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, dacl, nullptr);
    ::LocalFree(dacl);
    ::LocalFree(users);
    return accessGrantedTo(probe, L"S-1-5-32-545") != 0;
}

// What the log sets on its file, read from the list itself: this part is seen on every platform.
TEST(LogAccessList, AddsFullAccessForUsersAndEveryoneAndKeepsTheExistingEntries)
{
    PSID system = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-18", &system));
    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = FILE_GENERIC_READ;
    entry.grfAccessMode = SET_ACCESS;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(system);
    PACL existing = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ::SetEntriesInAclW(1, &entry, nullptr, &existing));

    const UniqueLocalMemory widened = widenedAccessList(existing);
    ASSERT_TRUE(widened.valid());
    PACL list = static_cast<PACL>(widened.get());
    EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), accessGrantedIn(list, L"S-1-5-32-545"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), accessGrantedIn(list, L"S-1-1-0"));
    EXPECT_EQ(static_cast<DWORD>(FILE_GENERIC_READ), accessGrantedIn(list, L"S-1-5-18"));
    EXPECT_EQ(3u, list->AceCount);
    ::LocalFree(existing);
    ::LocalFree(system);
}

TEST_F(LoggerFile, TheFileGrantsUsersAndEveryoneFullAccess)
{
    constexpr DWORD kReadWrite = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
    const std::wstring plain = scratch_ / L"plain.txt";
    ASSERT_TRUE(writeFileBytes(plain, "x"));
    ASSERT_NE(kReadWrite, accessGrantedTo(plain, L"S-1-1-0") & kReadWrite) << "a file of the test's own";

    Logger logger;
    ASSERT_TRUE(logger.Init(base(), false));
    // Seen on every platform, Wine included (as the "other" mode bits): Everyone may write.
    EXPECT_EQ(kReadWrite, accessGrantedTo(file(), L"S-1-1-0") & kReadWrite);
    if (platformKeepsFileAccessLists(plain)) {
        for (const wchar_t* sid : {L"S-1-5-32-545", L"S-1-1-0"})
            EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), accessGrantedTo(file(), sid)) << narrow(sid);
    } else {
        std::printf("This platform keeps no file access lists: the Users entry cannot be read back.\n");
    }
}

TEST_F(LoggerFile, CreatesMissingFolders)
{
    Logger logger;
    const std::wstring nested = scratch_ / L"a\\b\\Log";
    ASSERT_TRUE(logger.Init(nested, false));
    EXPECT_TRUE(fileExists(nested + L".txt"));
}

// A line of exactly this many bytes, for a message of the given length, numbered below 10.
std::size_t lineLength(std::size_t messageLength)
{
    return 3 /* "n:\t" */ + kStampLength + 5 /* "Event" */ + 1 + messageLength + 2;
}

TEST_F(LoggerFile, TrimsOnlyPastOneMebibyteAndKeepsAboutEightyFivePercentFromALineBreak)
{
    // Old runs' content: lines of 100 bytes.
    std::string filler;
    while (filler.size() < 1000000)
        filler += std::string(98, 'x') + "\r\n";
    ASSERT_TRUE(writeFileBytes(file(), filler));

    Logger logger;
    ASSERT_TRUE(logger.Init(base(), false));
    const std::size_t afterInit = content().size();
    const std::size_t room = 0x100000 - afterInit;
    ASSERT_GT(room, lineLength(0));
    // Fill to exactly 1,048,576 bytes with lines the size of the filler, then one line to the byte.
    std::size_t used = 0;
    while (0x100000 - afterInit - used > lineLength(0) + 2 * lineLength(70)) {
        logger.write(LogLevelEvent, "Test::run", std::wstring(70, L'y'), __FILE__, __LINE__);
        used = content().size() - afterInit;
    }
    // Two final lines share what is left, so the line numbers stay in the two-digit range assumed below.
    std::size_t left = 0x100000 - content().size();
    ASSERT_LT(lineLength(0), left);
    std::size_t lastLineNumberWidth = std::to_string(linesOfLastRun(content()).back().number + 1).size();
    const std::size_t message = left - (lineLength(0) + lastLineNumberWidth - 1);
    logger.write(LogLevelEvent, "Test::run", std::wstring(message, L'z'), __FILE__, __LINE__);
    const std::string full = content();
    ASSERT_EQ(0x100000u, full.size()) << "exactly 1 MiB is kept as it is";
    ASSERT_EQ(0u, full.find(std::string(98, 'x'))) << "not trimmed at exactly 1 MiB";

    logger.write(LogLevelEvent, "Test::run", L"the line that trims", __FILE__, __LINE__);
    const std::string trimmed = content();
    const std::size_t sizeBeforeTrim = full.size() + (trimmed.size() - trimmed.rfind("\r\n", trimmed.size() - 3) - 2);
    const std::size_t target = sizeBeforeTrim * 85 / 100;
    EXPECT_LE(trimmed.size(), target);
    EXPECT_GT(trimmed.size(), target - 200) << "the cut is at the first line break after the cut point";
    EXPECT_EQ("\r\n", trimmed.substr(0, 2)) << "the kept part starts with a line break: an empty first line";
    const std::string lastLine = trimmed.substr(trimmed.rfind("\r\n", trimmed.size() - 3) + 2);
    EXPECT_NE(std::string::npos, lastLine.find("the line that trims"));
    const std::string keptOld = trimmed.substr(0, trimmed.size() - lastLine.size());
    EXPECT_EQ(full.substr(full.size() - keptOld.size()), keptOld) << "the kept part is the newest content";

    // The logger goes on from the trimmed size: the next line is appended, not trimmed again.
    logger.write(LogLevelEvent, "Test::run", L"after the trim", __FILE__, __LINE__);
    const std::string next = content();
    EXPECT_EQ(0u, next.find(trimmed));
    EXPECT_NE(std::string::npos, next.find("after the trim\r\n", trimmed.size()));
}

// A log far over its limit (anyone may write the log folder, and make a file as large as the disk
// allows; sparse, it costs nothing) is never read: the log starts afresh with the line that found it,
// says so, and goes on. At 4 GiB - 1 a 32-bit size would wrap and the trim read 4 GiB into no buffer.
TEST_F(LoggerFile, ALogFarOverItsLimitStartsAfreshAndGoesOn)
{
    for (const unsigned long long size : {0xFFFFFFFFull, 0x100000000ull + 7, 5ull * 0x100000}) {
        SCOPED_TRACE("old log of " + std::to_string(size) + " bytes");
        {
            UniqueKernelHandle old(::CreateFileW(file().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(old);
            LARGE_INTEGER end = {};
            end.QuadPart = static_cast<LONGLONG>(size);
            ASSERT_TRUE(::SetFilePointerEx(old.get(), end, nullptr, FILE_BEGIN));
            ASSERT_TRUE(::SetEndOfFile(old.get()));
        }
        {
            Logger logger;
            ASSERT_TRUE(logger.Init(base(), false));
            EXPECT_TRUE(logger.write(LogLevelEvent, "Test::run", L"after the fresh start", __FILE__, __LINE__));
        }
        const std::string text = content();
        ASSERT_LT(text.size(), 4096u) << "the old content is gone";
        EXPECT_EQ(0u, text.find(kBanner)) << "the line that found the file too large comes first";
        EXPECT_NE(std::string::npos, text.find("LogFile: "));
        // The size as found: the old content and the line that found it.
        std::smatch found;
        ASSERT_TRUE(std::regex_search(text, found, std::regex("Warning\t""Log file of (\\d+) bytes was far over its limit; "
                                                                "started afresh\\.\r\n")))
            << text;
        EXPECT_GT(std::stoull(found[1].str()), size);
        EXPECT_LT(std::stoull(found[1].str()), size + 1024);
        EXPECT_EQ(text.size() - std::string("after the fresh start\r\n").size(), text.rfind("after the fresh start"))
            << text;
        ASSERT_TRUE(::DeleteFileW(file().c_str()));
    }
}

// A trim that finds no line break to cut at (the old content one long line of three-byte characters)
// never keeps half a character: the kept part is the newest content, from a character's first byte.
TEST_F(LoggerFile, TrimNeverSplitsACharacter)
{
    const std::string character = "\xE4\xB8\xAD";  // U+4E2D
    for (std::size_t shift = 0; shift < 3; ++shift) {
        SCOPED_TRACE("old content after " + std::to_string(shift) + " ASCII bytes");
        std::string filler(shift, 'x');
        while (filler.size() < 0x100000 - 64)
            filler += character;
        ASSERT_TRUE(writeFileBytes(file(), filler));

        std::string trimmed;
        {
            Logger logger;
            ASSERT_TRUE(logger.Init(base(), false));  // its lines take the file past 1 MiB
            trimmed = content();
        }
        ASSERT_LT(trimmed.size(), filler.size()) << "trimmed";
        EXPECT_NE(0x80, static_cast<unsigned char>(trimmed[0]) & 0xC0) << "begins inside a character";
        EXPECT_GT(::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, trimmed.data(), static_cast<int>(trimmed.size()),
                                        nullptr, 0),
                  0)
            << "the kept part is whole UTF-8";
        const std::size_t kept = trimmed.find(kBanner);
        ASSERT_NE(std::string::npos, kept);
        EXPECT_EQ(filler.substr(filler.size() - kept), trimmed.substr(0, kept)) << "the newest old content is kept";
        ASSERT_TRUE(::DeleteFileW(file().c_str()));
    }
}

TEST_F(LoggerFile, LinesFromTwoThreadsStayWholeAndNumberedInOrder)
{
    Logger logger;
    ASSERT_TRUE(logger.Init(base(), false));
    constexpr int kLinesPerThread = 1500;
    auto writer = [&logger](wchar_t tag) {
        for (int i = 0; i < kLinesPerThread; ++i)
            logger.write(LogLevelEvent, "Test::run", std::wstring(40, tag) + std::to_wstring(i), __FILE__, __LINE__);
    };
    std::thread a(writer, L'a'), b(writer, L'b');
    a.join();
    b.join();
    const std::vector<ParsedLine> lines = linesOfLastRun(content());
    ASSERT_EQ(2u + 2 * kLinesPerThread, lines.size());
    int nextA = 0, nextB = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(i, lines[i].number);
        if (i < 2)
            continue;
        int& next = lines[i].text[0] == 'a' ? nextA : nextB;
        ASSERT_EQ(std::string(40, lines[i].text[0]) + std::to_string(next++), lines[i].text);
    }
}

// A link planted at the log's place must not make the elevated program write through it.
TEST_F(LoggerFile, RefusesAFileWithASecondHardLink)
{
    const std::wstring victim = scratch_ / L"victim.txt";
    ASSERT_TRUE(writeFileBytes(victim, "system data"));
    ASSERT_TRUE(::CreateHardLinkW(file().c_str(), victim.c_str(), nullptr));

    Logger logger;
    EXPECT_FALSE(logger.Init(base(), false));
    EXPECT_FALSE(logger.write(LogLevelError, "Test::run", L"lost", __FILE__, __LINE__));
    EXPECT_EQ("system data", readFileBytes(victim));
}

TEST_F(LoggerFile, RefusesAFolderThatIsALink)
{
    const std::wstring elsewhere = scratch_ / L"elsewhere";
    ASSERT_TRUE(::CreateDirectoryW(elsewhere.c_str(), nullptr));
    ASSERT_TRUE(makeSymbolicLink(scratch_ / L"Tavrel", L"elsewhere", true));

    Logger logger;
    EXPECT_FALSE(logger.Init(scratch_ / L"Tavrel\\Log", false));
    EXPECT_FALSE(fileExists(elsewhere + L"\\Log.txt"));
}

TEST_F(LoggerFile, RefusesAFileThatIsALink)
{
    const std::wstring victim = scratch_ / L"victim.txt";
    ASSERT_TRUE(writeFileBytes(victim, "system data"));
    ASSERT_TRUE(makeSymbolicLink(file(), L"victim.txt", false));

    Logger logger;
    EXPECT_FALSE(logger.Init(base(), false));
    EXPECT_EQ("system data", readFileBytes(victim));
}

TEST_F(LoggerFile, RefusesALinkToAMissingFileWithoutCreatingItsTarget)
{
    const std::wstring target = scratch_ / L"planted-target.txt";
    ASSERT_TRUE(writeFileBytes(target, ""));
    ASSERT_TRUE(makeSymbolicLink(file(), L"planted-target.txt", false));
    ASSERT_TRUE(::DeleteFileW(target.c_str()));

    Logger logger;
    EXPECT_FALSE(logger.Init(base(), false));
    EXPECT_FALSE(fileExists(scratch_ / L"planted-target.txt"));
}

TEST(LogFormat, FirstLineOfARunCarriesTheBanner)
{
    const std::string first = formatLogLine(0, LogLevelEvent, 0, L"x");
    EXPECT_EQ(0u, first.find(kBanner));
    EXPECT_EQ(71u + 5u, strlen(kBanner)) << "71 characters, each of its 5 line breaks written as CR LF";
    const std::string later = formatLogLine(1, LogLevelEvent, 0, L"x");
    EXPECT_EQ(std::string::npos, later.find('*'));
    EXPECT_TRUE(std::regex_match(later.substr(0, later.size() - 2), kLineShape)) << later;
}

// Statements write to the process-wide logger, which another test of the same process may have opened
// on a file of its own or closed: each test opens it on its own file and closes it at its end.
class LogStatements : public ::testing::Test {
protected:
    void SetUp() override
    {
        initializeLogLock();
        Logger::instance().close();
        ASSERT_TRUE(Logger::instance().Init(folder_ / L"Statements", false));
    }
    void TearDown() override { Logger::instance().close(); }

    std::string newLines(std::size_t from) const { return readFileBytes(folder_ / L"Statements.txt").substr(from); }
    std::size_t size() const { return readFileBytes(folder_ / L"Statements.txt").size(); }

    ScratchFolder folder_;
};

TEST_F(LogStatements, AppendTextsAndNumbersInOrder)
{
    const std::size_t start = size();
    LOG_EVENT("Test::run") << L"wide " << std::wstring(L"string ") << "narrow \xE9 " << -5 << L" " << 7u << L" "
                           << -70000L << L" " << 4000000000UL;
    EXPECT_NE(std::string::npos, newLines(start).find("] Event\twide string narrow \xC3\xA9 -5 7 -70000 4000000000\r\n"));
}

TEST_F(LogStatements, LevelZeroIsDropped)
{
    const std::size_t start = size();
    LOG_STATEMENT(LogLevelUnused, "Test::run") << L"dropped";
    LOG_ERROR("Test::run") << L"kept";
    const std::string added = newLines(start);
    EXPECT_EQ(std::string::npos, added.find("dropped"));
    EXPECT_NE(std::string::npos, added.find("] Error\tkept\r\n"));
}

}  // namespace
