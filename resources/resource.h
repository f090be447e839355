// Resource ids of the program, shared by the resource script and the code. The icon and the side
// banner are named resources ("IDI_TAVRELICON", "IDB_SIDEBANNER"): the dialog template names them as
// the texts of its picture controls, and the code loads them by the same names.
#pragma once

#define IDD_UNINSTALL_DIALOG 101

// Controls of the uninstall dialog; IDOK (1) and IDCANCEL (2) are its two buttons.
#define IDC_VERSION_LABEL 1000
#define IDC_HEADER_TITLE 1001
#define IDC_HEADER_SUBTITLE 1002
#define IDC_SEPARATOR 1003
#define IDC_HEADER_BAND 1004
#define IDC_HEADER_ICON 1005
#define IDC_MAIN_TEXT 1006
#define IDC_FOLDER_TEXT 1007
#define IDC_WARNING_TEXT 1008
#define IDC_SIDE_BANNER 1009
#define IDC_PROGRESS_BAR 1010
#define IDC_SHOW_DETAILS 1011
#define IDC_DETAILS_LIST 1012
#define IDC_REMOVE_CONTENT 1013
