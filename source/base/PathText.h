// The one way the program compares path text. Windows file names are case-insensitive by the system's
// own upper-case table, so paths are compared ordinally, ignoring case, as the system compares names
// (never by the user's locale). Nothing here touches the disk: a path's text says nothing of where its
// links lead; callers that must know compare the final paths of open handles (HandleFacts.h).
#pragma once

#include <string>

// Whether the character separates a path's names: "\" or "/".
bool isSeparator(wchar_t c);

// Whether the character may be a drive's letter.
bool isDriveLetter(wchar_t c);

// Whether two paths are the same text, ignoring case.
bool samePathText(const std::wstring& a, const std::wstring& b);

// An order of path texts that ignores case as the comparisons here do, for sorted sets of paths.
bool pathTextLess(const std::wstring& a, const std::wstring& b);

// Whether the text begins with the prefix, ignoring case.
bool startsWithPathText(const std::wstring& text, const std::wstring& prefix);

// Whether the text ends with the suffix, ignoring case.
bool endsWithPathText(const std::wstring& text, const std::wstring& suffix);

// Whether the path begins with the prefix that hands it to the system as written: "\\?\" (the API's
// extended-length form) or "\??\" (the same in the system's own spelling, as link targets hold it).
bool hasLongPathPrefix(const std::wstring& path);

// The path without that prefix, as people read it and as the plain form names it: "\\?\C:\x" gives
// "C:\x", "\\?\UNC\server\share" and "\??\UNC\server\share" give "\\server\share". Any other path comes
// back unchanged. The prefix also switches off the normalisation of "." and "..", so a check of the
// names takes it off first.
std::wstring withoutLongPathPrefix(const std::wstring& path);

// The text in the case the comparisons above fold it to, for a text searched many times.
std::wstring foldedPathText(std::wstring text);

// Whether the path is the folder itself or lies below it ("C:\a" is at or below "C:\a" and "C:\", not
// below "C:\ab"). Either "\" or "/" separates. The folder may end with a separator.
bool isAtOrBelow(const std::wstring& path, const std::wstring& folder);

// The same, the folder itself excluded.
bool isBelow(const std::wstring& path, const std::wstring& folder);
