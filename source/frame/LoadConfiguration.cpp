// The program's load configuration record, for builds whose runtime brings none (Microsoft's runtime
// has its own, and that link sets the same flags with /DEPENDENTLOADFLAG:0x800).
//
// Its one purpose is the dependent-load flags: the libraries the program imports, and the libraries
// those pull in, are looked up in the system folder only, never beside the executable. The temporary
// copy runs elevated from a folder the user can write, and the loader resolves imports before the
// entry can restrict the search. Windows honours the flags from Windows 10 version 1607 on. GNU ld
// links the record but does not point the image's directory at it: cmake/set-load-configuration.py
// does that after the link.
#include <windows.h>

// Constant data, so it is in the image as the loader reads it, before any of the program's code runs.
// Positional, since older headers call DependentLoadFlags Reserved1.
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used;
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {
    sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32),  // Size
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // TimeDateStamp to ProcessAffinityMask: the defaults
    0,                                      // CSDVersion
    LOAD_LIBRARY_SEARCH_SYSTEM32,           // DependentLoadFlags
    0, 0, 0, 0,                             // EditList, SecurityCookie, SEHandlerTable, SEHandlerCount
};
