// Text operations on paths. Both "\" and "/" count as separators; nothing here touches the disk.
#pragma once

#include <string>

// Everything before the last separator, ignoring one separator at the very end: the folder that
// holds a file, or the folder above a folder written with a trailing separator. "." when the path is
// empty or has no such separator.
std::wstring parentPath(const std::wstring& path);

// The last component, without a trailing separator; the whole path when it has no other separator.
std::wstring leafName(const std::wstring& path);

// Whether the text ends with the suffix, compared case-sensitively.
bool endsWith(const std::wstring& text, const std::wstring& suffix);

// The path without its trailing separators, but for the one after a drive's colon ("C:" stays: "C:"
// alone names the current folder of drive C).
std::wstring withoutTrailingSeparators(std::wstring path);

// Whether the path names one place whatever the current drive and folder are: "X:\..." or
// "\\server\share...". A relative path, one rooted on the current drive ("\x") and a drive-relative one
// ("C:x") are not.
bool isAbsolutePath(const std::wstring& path);

// The path made absolute against the current drive and folder, with "." and ".." resolved, as the API
// would before it opens it: text only, nothing on disk is asked. Empty when the system cannot make it.
std::wstring fullPathName(const std::wstring& path);

// Whether every name on the path is plain (see isPlainPathName), so that a call taking the whole path
// reaches the same object as the names opened one by one; a "\\?\" prefix is not a name.
bool hasOnlyPlainPathNames(const std::wstring& path);

// Whether a name means the same object spelt in a path as opened relative to its folder: the path's
// parser drops trailing dots and spaces ("d." is read as "d"), a relative open keeps them.
bool isPlainPathName(const std::wstring& name);

// Whether text from a setting may become part of a file name: no separator, drive colon or wildcard,
// so it reaches no other folder and matches no other file. True for an empty text.
bool isPlainNamePart(const std::wstring& text);

// Whether the name stands for exactly the folder or file it spells: fully qualified (not relative, not
// rooted on the current drive, not drive-relative such as "C:" or "C:.."), below a drive's root (a root
// is never the client's), and with no "." or ".." component (Windows resolves one to some other
// place than the one spelt). Trailing separators are not expected.
bool namesOneFolder(const std::wstring& path);
