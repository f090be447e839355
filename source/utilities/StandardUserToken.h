// A token with a standard user's rights, made from the run's own, for starting a program whose file or
// folder others can change: such a program must not run with this run's administrator rights (or
// SYSTEM's, under a deployment tool), since whoever changed it would run their code with them.
//
// The token is a restricted copy of the process's own: every privilege but the one to traverse folders
// is removed (DISABLE_MAX_PRIVILEGE), the Administrators group and the token's user are made deny-only,
// and its integrity is medium. The user goes too because under LocalSystem that user is SYSTEM, whose
// access would otherwise stay; for an administrator's run it leaves the program only what every user
// has (Everyone, Users, Authenticated Users and the like). Windows lets a process start a program with
// a restricted copy of its own token without the right to assign tokens.
#pragma once

#include "base/UniqueHandle.h"

// Makes the token; false, with the handle empty, when any part of it cannot be had.
bool makeStandardUserToken(UniqueKernelHandle& token);
