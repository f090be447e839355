// The folders a client setting names, and whether the elevated removal may sweep one. The client
// writes its settings without elevation, into files any user can create or change (its preferences
// file under ProgramData, its application file in the install folder), so a setting is a wish until
// the folder it names is shown to be the client's: a setting naming another product's folder, the
// user's documents or a folder on another drive must not turn the sweep against them. So a setting is
// judged on the folder actually opened (its final path, taken from the handle the sweep then works
// through, so a link re-pointed after the check changes nothing), and allowed only when it is plainly
// the client's: at or below one of the client's own folders, or a "cache" folder the client made
// where its user chose, holding the client's checksum files. The guard of ProtectedFolders stays on
// top. Residual risk: a folder named "cache" where users may add files but not delete others' files
// could be swept by someone who plants a checksum file in it.
#pragma once

#include "removal/TreeWalk.h"

#include <string>
#include <vector>

// The client's own folders in the spelling a final path has: the install folder (the folder above it
// where links lead, its own name as written), and the "Tavrel" and "Brannoc Studios" folders below the
// machine's and the user's application data (the known folder where links lead, the names below it as
// written, since a link there is someone else's doing). A folder that cannot be looked up is left out.
std::vector<std::wstring> clientOwnFolders(const std::wstring& installFolder);

// Whether the cache folder whose root the walk has opened may be swept: its final path is known, none
// of the protected folders (isProtectedFolder), and either at or below one of clientFolders, or its own
// name is "cache" (any case) and it holds, directly or below, a file whose name contains ".file_crcs".
// The walk may be walked again afterwards.
bool isClientCacheFolder(TreeWalk& walk, const std::vector<std::wstring>& clientFolders);
