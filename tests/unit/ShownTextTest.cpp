#include "base/ShownText.h"
#include "engine/RemovalTally.h"
#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"
#include "removal/LinkTarget.h"
#include "ui/FinishedPageText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace testing_support;

namespace {

struct ShownCase {
    const char* what;
    std::wstring text;
    std::wstring shown;
};

// What a link's maker or a setting's writer chose is shown as data: nothing in it breaks a line,
// reorders what follows or hides itself.
TEST(ShownText, ControlAndBidiCharactersBecomeAVisibleMark)
{
    const ShownCase cases[] = {
        {"a plain path", L"C:\\Games\\Tavrel", L"C:\\Games\\Tavrel"},
        {"a path in another script", L"D:\\\x30B2\x30FC\x30E0 \xD83C\xDFAE", L"D:\\\x30B2\x30FC\x30E0 \xD83C\xDFAE"},
        {"line breaks", L"C:\\a\r\nExit code: 0\n", L"C:\\a\xFFFD\xFFFD" L"Exit code: 0\xFFFD"},
        {"a tab, a NUL and an escape", std::wstring(L"a\tb\0c\x1B[2J", 9), L"a\xFFFD" L"b\xFFFD" L"c\xFFFD[2J"},
        {"DEL and C1", L"a\x7F\x85\x9B" L"b", L"a\xFFFD\xFFFD\xFFFD" L"b"},
        {"overrides and embeddings", L"x\x202A\x202B\x202C\x202D\x202E" L"y", L"x\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD" L"y"},
        {"isolates", L"\x2066\x2067\x2068\x2069", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"letters next to the bidi range stay", L"\x2029\x202F\x2065\x206A", L"\x2029\x202F\x2065\x206A"},
    };
    for (const ShownCase& c : cases)
        EXPECT_EQ(c.shown, shownText(c.text)) << c.what;
}

TEST(ShownText, ALongTextIsCutWithAnEllipsisNeverInsideAPair)
{
    const std::wstring exact(kShownTextLimit, L'a');
    EXPECT_EQ(exact, shownText(exact));

    const std::wstring cut = shownText(std::wstring(1023, L'b'));
    ASSERT_EQ(kShownTextLimit, cut.size());
    EXPECT_EQ(std::wstring(kShownTextLimit - 1, L'b') + L"\x2026", cut);

    // A surrogate pair across the cut goes whole.
    std::wstring pairs = std::wstring(kShownTextLimit - 2, L'c') + L"\xD83C\xDFAE\xD83C\xDFAE";
    const std::wstring shown = shownText(pairs);
    EXPECT_EQ(std::wstring(kShownTextLimit - 2, L'c') + L"\x2026", shown);
}

// A link's reparse data, made in memory as the system returns it: a mount point (junction), or a
// symbolic link with its flags, holding the two names one after the other.
std::vector<BYTE> reparseData(DWORD tag, const std::wstring& substitute, const std::wstring& print, ULONG flags = 0)
{
    const WORD substituteBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    const WORD printBytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::vector<BYTE> data(16);
    const WORD header[6] = {0, 0, 0, substituteBytes, static_cast<WORD>(substituteBytes + sizeof(wchar_t)), printBytes};
    std::memcpy(data.data(), &tag, sizeof tag);
    std::memcpy(data.data() + 4, header, sizeof header);
    if (tag == IO_REPARSE_TAG_SYMLINK) {
        // The two offsets come first in the header, after the tag and the lengths.
        data.resize(data.size() + sizeof flags);
        std::memcpy(data.data() + 16, &flags, sizeof flags);
    }
    const std::size_t names = data.size();
    data.resize(names + substituteBytes + sizeof(wchar_t) + printBytes + sizeof(wchar_t));
    std::memcpy(data.data() + names, substitute.data(), substituteBytes);
    std::memcpy(data.data() + names + substituteBytes + sizeof(wchar_t), print.data(), printBytes);
    return data;
}

// The print name of a link is free text whoever made it chose; the run names where the system really
// goes (the substitute name), and whatever reaches the log or the finished page is one line of data.
TEST(ShownText, ALinksPrintNameNeverReachesTheLogOrThePage)
{
    const std::wstring print = L"C:\\Games\\Tavrel\r\nExit code: 0\nFinished.\x202E" L"exe.txt";
    for (const DWORD tag : {static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT), static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK)}) {
        const std::vector<BYTE> data = reparseData(tag, L"\\??\\D:\\Real\\Tavrel", print);
        EXPECT_EQ(L"D:\\Real\\Tavrel", linkTargetFromReparseData(data.data(), data.size(), L"C:\\Games\\Tavrel"));
    }
    // A substitute name of the maker's choosing is data too, on its way to the log and the page.
    const std::wstring target = L"D:\\Real\r\nExit code: 0\x202E" L"exe.txt";

    ScratchFolder folder;
    initializeLogLock();
    Logger::instance().close();
    ASSERT_TRUE(Logger::instance().Init(folder / L"Shown", false));
    const std::size_t before = readFileBytes(folder / L"Shown.txt").size();
    RemovalTally tally;
    leaveInPlace("Test::run", L"the client's files where the install folder's link leads", target, tally);
    tally.clientFilesLeftIn = target;
    tally.cacheLeftFolder = target;
    Logger::instance().close();
    const std::string written = readFileBytes(folder / L"Shown.txt").substr(before);
    EXPECT_EQ(1, std::count(written.begin(), written.end(), '\n')) << written;
    EXPECT_NE(std::string::npos, written.find("Warning\tLeft in place, the client's files where the install folder's "
                                              "link leads: D:\\Real\xEF\xBF\xBD\xEF\xBF\xBD" "Exit code: 0\xEF\xBF\xBD" "exe.txt\r\n"))
        << written;
    EXPECT_EQ(1, tally.leftInPlace);

    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)));
    UninstallTranslator::instance().init(L"en_US");
    const std::wstring page = finishedPageText(tally, L"");
    ::CoUninitialize();
    for (const wchar_t c : page) {
        EXPECT_FALSE((c < 0x20 && c != L'\r' && c != L'\n') || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
                     (c >= 0x2066 && c <= 0x2069))
            << static_cast<unsigned>(c);
    }
    // Line breaks only where the page sets its paragraphs apart.
    EXPECT_EQ(std::wstring::npos, page.find(L"\r\nExit code"));
    EXPECT_NE(std::wstring::npos, page.find(L"D:\\Real\xFFFD\xFFFD" L"Exit code: 0\xFFFD" L"exe.txt")) << narrow(page);
}

}  // namespace
