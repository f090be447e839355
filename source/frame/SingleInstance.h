// The single-instance guard's mutex, made so that no other user can take it first.
//
// The threat: any user may create a named object in the namespace an elevated run uses (under
// LocalSystem through Global\). A mutex of the guard's name made first by someone else would answer
// every later run "another uninstaller is running", so a deployment tool could never uninstall.
//
// The defence: the mutex lives in a private namespace whose boundary requires the Administrators
// group and whose access list lets only SYSTEM and Administrators open it; no unelevated program can
// create or open that namespace. Where private namespaces are missing (Wine answers
// CreateBoundaryDescriptorW with nothing and has no CreatePrivateNamespaceW), the guard is a mutex of
// the plain name owned by Administrators: one whose owner is not SYSTEM or Administrators is not
// another run's, and the next of a few numbered names is tried. Two runs walk the same names, so they
// still meet on the same mutex.
#pragma once

#include "base/UniqueHandle.h"

// The guard's mutex (not owned yet); empty when none could be made or every name is taken by others.
UniqueKernelHandle createSingleInstanceMutex();
