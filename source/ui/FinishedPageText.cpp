/*
 * Builds the finished page's text from a RunSummary. finishedPageText starts from the page's
 * translated text and appends, through its add lambda, one paragraph for each nonzero count or
 * nonempty place. replaceToken fills each paragraph's tokens, and formatByteSize writes its sizes.
 * The byte sentences are first gathered into one paragraph, which is then added in turn.
 */
#include "ui/FinishedPageText.h"

#include "base/ShownText.h"
#include "languages/UninstallTranslator.h"

#include <windows.h>
#include <shlwapi.h>

namespace {

// Paragraphs are set apart by an empty line, as the page's own text sets apart its two.
constexpr const wchar_t* kParagraphBreak = L"\r\n\r\n";

}  // namespace

std::wstring replaceToken(std::wstring text, const std::wstring& token, const std::wstring& value)
{
    // The search resumes after the inserted value, so a value that itself holds the token is not
    // replaced again. With "{size} of {size}" and "2 GB", the first hit is at 0; the next search
    // starts at 4 and finds the second at 8.
    for (std::wstring::size_type at = text.find(token); at != std::wstring::npos;
         at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

std::wstring formatByteSize(unsigned long long bytes)
{
    wchar_t buffer[64] = {};
    // StrFormatByteSizeW returns null when it fails, and the plain number of bytes is shown then.
    if (::StrFormatByteSizeW(static_cast<LONGLONG>(bytes), buffer, 64))
        return buffer;
    return std::to_wstring(bytes);
}

std::wstring finishedPageText(const RunSummary& summary, const std::wstring& logPath)
{
    std::wstring text = translate(L"MUI_UNTEXT_FINISH_INFO_TEXT");
    // Each paragraph after the page's own text follows an empty line, in the order the checks
    // below run.
    const auto add = [&text](const std::wstring& paragraph) { text += kParagraphBreak + paragraph; };
    if (summary.removedAtRestart > 0)
        add(translate(L"MUI_UNTEXT_FINISH_INFO_REBOOT"));
    if (summary.leftInPlace > 0)
        add(translate(L"MUI_UNTEXT_FINISH_INFO_LEFT_IN_PLACE"));
    if (!summary.clientFilesLeftIn.empty())
        add(replaceToken(translate(L"MUI_UNTEXT_FINISH_INFO_FILES_ELSEWHERE"), L"{folder}",
                         shownText(summary.clientFilesLeftIn)));
    // What the run removed in bytes, then what became of the downloaded game content, in one paragraph.
    std::wstring bytes;
    // The first sentence stands alone; each later one is joined to those before it.
    const auto sentence = [&bytes](const std::wstring& next) {
        bytes = bytes.empty() ? next : joinTexts(bytes, next);
    };
    if (summary.removedBytes > 0)
        bytes = replaceToken(translate(L"MUI_UNTEXT_FINISH_INFO_REMOVED_SIZE"), L"{size}",
                             formatByteSize(summary.removedBytes));
    // Removed content comes first: the kept sentence is written only when no content was removed,
    // so the paragraph never tells of both.
    if (summary.removedContentBytes > 0) {
        sentence(replaceToken(translate(L"MUI_UNTEXT_FINISH_INFO_CONTENT_REMOVED"), L"{size}",
                              formatByteSize(summary.removedContentBytes)));
    } else if (summary.keptContentBytes > 0) {
        const std::wstring kept = replaceToken(translate(L"MUI_UNTEXT_FINISH_INFO_KEPT_CONTENT"), L"{size}",
                                               formatByteSize(summary.keptContentBytes));
        // The kept sentence carries two tokens: the size is filled first, then the folder.
        sentence(replaceToken(kept, L"{folder}", shownText(summary.keptContentFolder)));
    }
    // With nothing removed and no content either way, no byte paragraph is added at all.
    if (!bytes.empty())
        add(bytes);
    if (!summary.cacheLeftFolder.empty())
        add(replaceToken(translate(L"MUI_UNTEXT_FINISH_INFO_CACHE_LEFT"), L"{folder}",
                         shownText(summary.cacheLeftFolder)));
    if (!logPath.empty())
        add(replaceToken(translate(L"MUI_UNTEXT_FINISH_INFO_LOG"), L"{log}", logPath));
    return text;
}
