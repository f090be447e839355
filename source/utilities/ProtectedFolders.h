// The guard for folders whose path comes from a setting of the client (its ini files): such a path
// may be corrupted, hand-edited or planted, and the elevated program must never sweep a system
// folder because a setting names it.
#pragma once

#include <string>

// The path in one canonical spelling for comparisons: separators made "\", "." and ".." parts
// resolved, short 8.3 names expanded as far as the path exists, a "\\?\" prefix dropped, no trailing
// separator (except after a drive root), and, when the folder exists, links resolved to their final
// target. Empty when the path is not absolute (a drive letter and a separator, or a UNC share).
std::wstring canonicalFolderPath(const std::wstring& path);

// Whether a step must leave the folder alone: it is not an absolute path, or it is a drive or share
// root, the Windows folder, a root of Program Files, ProgramData, the user profiles' folder, any
// well-known shell folder itself, or any folder above one of these, however the path is written.
bool isProtectedFolder(const std::wstring& path);
