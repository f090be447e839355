// Resource ids of the program, shared by the resource script and the code.
#pragma once

#define IDD_UNINSTALL_DIALOG 101
#define IDI_APPLICATION_ICON 102
#define IDB_SIDE_BANNER 103
