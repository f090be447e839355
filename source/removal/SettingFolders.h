// The folders a client setting names, and whether the elevated removal may sweep or remove one. The
// client writes its settings without elevation, into files any user can create or change (its
// preferences file under ProgramData, its application file in the install folder), so a setting is a
// wish until the folder it names is shown to be the client's: a setting naming another product's
// folder, an empty folder Windows Installer relies on (C:\Config.Msi), the user's documents or a folder
// on another drive must not turn the removal against them. So a setting is judged on the folder
// actually opened (its final path, taken from the handle the removal then works through, so a link
// re-pointed after the check changes nothing), and allowed only when it lies below one of the
// client's own folders: those its rows sweep (ClientFolderTable.h), taken once, from where the install
// folder was pinned and where the known folders really are, never from a path looked up again at the
// check. A sweep there still spares what the rows keep (the downloaded game content). A folder's name
// or what it holds proves nothing: a "cache" with a checksum file in it is what any user can make
// below ProgramData, where users may add files but not delete others'. The guard of ProtectedFolders
// stays on top. Residual risk: a user who can write inside one of the client's own folders (a games folder open
// to every user) can make a folder there and name it; only what lies in it can go.
#pragma once

#include "removal/FolderHandles.h"

#include <optional>
#include <string>
#include <vector>

struct DataFolderRow;

// A folder a row of the client's table (ClientFolderTable.h) sweeps, as a final path, and its row.
struct ClientRowFolder {
    std::wstring path;
    const DataFolderRow* row;
};

// The client's own folders as final paths: the install folder where it was pinned, and the outermost
// folders the client's rows sweep below the machine's application data and below the user's (where
// each known folder really is, the names below it as written, since a link there is someone else's
// doing). The maker's own folder, which holds its other products, is not among them. The user's known
// folders count only where they really lie in accountProfile (the account's own profile), since the
// user's own programs can point them anywhere. A folder that cannot be opened is left out.
std::vector<std::wstring> clientOwnFolders(const std::optional<PlaceIdentity>& installPlace,
                                           const std::wstring& accountProfile);

// Whether a cache folder a setting names, opened and found at finalPath, may be swept: the path is
// known, none of the protected folders (isProtectedFolder), and strictly below one of clientFolders
// (a client's folder itself holds what its own row keeps or removes, never a cache's sweep).
bool isClientCacheFolder(const std::wstring& finalPath, const std::vector<std::wstring>& clientFolders);

// The folders of the rows that keep something (the downloaded game content), for isKeptByClientRows.
std::vector<ClientRowFolder> clientKeepingFolders(const std::wstring& accountProfile);

// Whether a file, at finalPath, is one the client's rows keep: by the keep rules of the row whose
// folder holds it most closely. A sweep of a folder a setting names spares it too.
bool isKeptByClientRows(const std::wstring& finalPath, const std::vector<ClientRowFolder>& keeping);

// Whether a folder a setting names, opened and found at finalPath, may be removed when empty: the path
// is known, none of the protected folders, and at or below one of clientFolders.
bool isClientSettingFolder(const std::wstring& finalPath, const std::vector<std::wstring>& clientFolders);

// The same for the base folder the client installs into, which may also be the folder that holds the
// pinned install folder.
bool isClientBaseFolder(const std::wstring& finalPath, const std::optional<PlaceIdentity>& installPlace,
                        const std::vector<std::wstring>& clientFolders);
