// The guard for folders whose path comes from a setting of the client (its ini files).
//
// The threat: such a path may be corrupted, hand-edited or planted by any user, and the elevated
// program would sweep whatever folder it names: a drive's root, the Windows folder, another account's
// profile, a share on another host.
// The defence: a deny-list on top of every other rule, judged both on the text as written and where
// links on it lead: not fully qualified or on the network (refused from the text, before anything
// touches the disk), a root, a well-known shell folder or any folder above one, the Windows folder or
// anything below it, and any profile other than the user's own.
// The limits: it says what may never be swept, not what may; which folder a setting may name at all is
// SettingFolders.h's. A folder judged by its path can change after the judgement: callers judge the
// final path of the folder they opened and act through that handle.
#pragma once

#include <string>

// The path in one canonical spelling for comparisons: separators made "\", "." and ".." parts
// resolved, short 8.3 names expanded as far as the path exists, a "\\?\" prefix dropped, no trailing
// separator (except after a drive root), and, when the folder exists, links resolved to their final
// target. Empty when the path is not absolute (a drive letter and a separator, or a UNC share).
std::wstring canonicalFolderPath(const std::wstring& path);

// Whether the path names one place on a local disk whatever the current drive and folder are: a drive
// letter, a colon and a separator (also behind "\\?\"), on a drive that is not a network drive. UNC
// paths, relative and drive-relative paths are not.
bool isFullyQualifiedLocalPath(const std::wstring& path);

// The running account's own profile, as the system records it for the token's user (ProfileList, its
// ProfileImagePath), where links lead; empty when it cannot be read. Not the environment's USERPROFILE
// nor the shell's folders: the account's own unelevated programs can write those.
std::wstring accountProfileFolder();

// Whether a step must leave the folder alone, however the path is written: it is not a fully
// qualified local path (relative, or on the network: UNC, "\\?\UNC\", a mapped network drive); it is
// a drive root, a root of Program Files, ProgramData, the profiles' folder, any well-known shell folder
// itself, or any folder above one of these; it is the Windows folder or anything below it; or it is,
// or lies below, a profile other than this account's own (every folder directly inside the profiles'
// folder counts as a profile; the own one is accountProfileFolder's). Folders below Program Files, ProgramData, this user's own application
// data or on another local drive are not protected.
bool isProtectedFolder(const std::wstring& path);

// Whether the path is the folder or lies anywhere below it, compared as text without regard to case
// (both "\\?\"-prefixed or not; separators "\"). Touches nothing on disk.
bool isAtOrBelowFolder(const std::wstring& path, const std::wstring& folder);
