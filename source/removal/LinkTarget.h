// Where a link leads, as text for the log and the finished page: the client's files stay there when
// the install folder itself is a link, and the person at the keyboard is told where to look.
//
// The threat: the link lies in a folder an unelevated user can write, and its target may be anything
// (another account's profile, a network share that an elevated open would sign in to). The defence:
// the target is read, never entered: from the link's own reparse data through a handle opened on the
// link without following it (its substitute name, the one the system follows, never the print name its
// maker may write anything into); only where the platform opens the target anyway (Wine follows a Unix
// link even then) is the final path of that handle read. Nothing here deletes, lists or opens by path.
// The limits: the text is what the link says now; a user may re-point it the moment after. It is data:
// it reaches the log and the page only through shownText (ShownText.h).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The target of the link that the open folder lists under name (linkPath: the link's own full path,
// for a relative target), in the plain form where it has one ("C:\...", "\\server\share\..."); empty
// when it cannot be read.
std::wstring linkTargetText(HANDLE folder, const std::wstring& name, const std::wstring& linkPath);

// The same from a link's reparse data as the system returns it (a symbolic link's or a mount point's;
// empty for any other kind or malformed data): its substitute name, "\??\" taken off, a relative one
// read from the folder that holds linkPath.
std::wstring linkTargetFromReparseData(const BYTE* data, std::size_t size, const std::wstring& linkPath);

// A path as people read it: the "\\?\" and "\??\" prefixes taken off ("\\?\UNC\" gives "\\").
std::wstring readablePath(const std::wstring& path);
