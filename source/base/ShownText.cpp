/*
 * Replaces each hidden character one for one with the mark, so length is unchanged before the cut.
 * A text longer than the limit keeps its first limit-minus-one characters and gets an ellipsis.
 * The cut steps back one more when it would leave a high surrogate without its pair.
 */
#include "base/ShownText.h"

namespace {

constexpr wchar_t kEllipsis = L'\x2026';

bool isHighSurrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

bool isHiddenCharacter(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||  // C0, DEL, C1
           (c >= 0x202A && c <= 0x202E) ||          // embeddings and overrides
           (c >= 0x2066 && c <= 0x2069);            // isolates
}

std::wstring shownText(const std::wstring& text)
{
    std::wstring shown;
    shown.reserve(text.size() < kShownTextLimit ? text.size() : kShownTextLimit);
    for (const wchar_t c : text)
        shown += isHiddenCharacter(c) ? kHiddenCharacterMark : c;
    if (shown.size() > kShownTextLimit) {
        std::size_t keep = kShownTextLimit - 1;
        if (isHighSurrogate(shown[keep - 1]))
            --keep;
        shown.resize(keep);
        shown += kEllipsis;
    }
    return shown;
}
