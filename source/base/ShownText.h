// Text that came from the disk, a setting or the registry, made harmless to show. Such text is data:
// whoever made a link, wrote a setting or named a folder chose it, and with a line break in it would
// write lines of their choosing into the log administrators read, or paragraphs onto the elevated
// finished page in the program's voice; with a bidi override it would show a path other than the one
// it is. Every such text passes shownText on its way to the log or the page.
#pragma once

#include <string>

// The most characters a shown text keeps; a longer one is cut and ends with an ellipsis.
constexpr std::size_t kShownTextLimit = 520;

// The text with every control character (C0, DEL, C1) and every bidi embedding, override and isolate
// replaced by U+FFFD, cut to kShownTextLimit characters (the last of them an ellipsis) without
// splitting a surrogate pair.
std::wstring shownText(const std::wstring& text);

// Whether a character is one shownText replaces: a control character (C0, DEL, C1) or a bidi
// embedding, override or isolate. The log marks these in every line it writes, whatever wrote it.
bool isHiddenCharacter(wchar_t c);
// The mark that stands in for such a character.
constexpr wchar_t kHiddenCharacterMark = L'\xFFFD';
