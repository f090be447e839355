// The token a program others can change is started with: no more than the rights the account's own
// unelevated programs already have, or none at all.
//
// Such a program must not run with this run's administrator rights (or SYSTEM's, under a deployment
// tool), since whoever changed it would run their code with them. A restricted copy of the run's own
// token is not enough: it keeps the run's logon session, so under another administrator's credentials
// its network sign-ins are that administrator's, and under LocalSystem the machine account's.
//
// So the token is the account's own unelevated twin (TokenLinkedToken), and only when the run was
// elevated by the consent of the user signed in to this session: its programs have those rights
// already. Under LocalSystem, under another account's credentials (the run's user is not the
// session's), and without a linked token (elevation off), there is no token and the program is not
// started.
#pragma once

#include "base/UniqueHandle.h"

// Makes the token; false, with the handle empty, when the run is not an administrator's own consent or
// the twin cannot be had.
bool makeStandardUserToken(UniqueKernelHandle& token);
