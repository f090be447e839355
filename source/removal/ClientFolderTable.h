// The folders the client's rows remove below the known folders, in the order the removal takes them.
// The one table that says which folders are the client's: the removal's rows run from it, and the
// folders a client setting may name (SettingFolders.h) are derived from it, so a folder no row removes
// (the maker's own folder, shared with its other products) is never the client's because a setting
// says so.
#pragma once

#include <shlobj.h>

#include <cstddef>

enum class DataFolderAction { RemoveIfEmpty, DeleteTree };

// A base of 0 stands for the client's own "base_install_dir" setting.
constexpr int kBaseFromSetting = 0;

struct DataFolderRow {
    int base;  // CSIDL number
    const wchar_t* appended;
    DataFolderAction action;
    const wchar_t* keepSuffixes[2];  // unused places stay null
    const wchar_t* keepFolders[2];
};

// In order. Rows 13 to 15 keep downloaded game content: the sweep of the common "Tavrel" folder spares
// what the two rows before it kept.
inline constexpr DataFolderRow kDataFolders[] = {
    {CSIDL_PROGRAM_FILES, L"\\Tavrel Games", DataFolderAction::RemoveIfEmpty, {}, {}},
    {kBaseFromSetting, L"", DataFolderAction::RemoveIfEmpty, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Brannoc Studios\\KVDM", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Brannoc Studios\\KV Core", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Brannoc Studios\\Web Cache", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Brannoc Studios\\KVDMUI", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Brannoc Studios", DataFolderAction::RemoveIfEmpty, {}, {}},
    {CSIDL_LOCAL_APPDATA, L"\\Tavrel", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Brannoc Studios\\KV Core", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Brannoc Studios\\KVDM", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Brannoc Studios\\KVDMUI", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Brannoc Studios", DataFolderAction::RemoveIfEmpty, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Tavrel\\LocalContent", DataFolderAction::DeleteTree, {L"map.crc", L".dat"}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Tavrel\\DownloadCache", DataFolderAction::DeleteTree, {L".file_crcs"}, {}},
    {CSIDL_COMMON_APPDATA, L"\\Tavrel", DataFolderAction::DeleteTree, {}, {L"LocalContent", L"DownloadCache"}},
    {CSIDL_COMMON_APPDATA, L"\\TavrelThinSetupInternal", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_COMMON_APPDATA, L"\\TavrelWebHelperService", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\Conversation Logs", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\CatalogCache", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\Cloud Saves", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\CommonTitles", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\ConsolidatedCache", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\QuorraCache", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel\\Widget Updates", DataFolderAction::DeleteTree, {}, {}},
    {CSIDL_APPDATA, L"\\Tavrel", DataFolderAction::DeleteTree, {}, {}},
};

// Whether a row's known folder belongs to the user (the user's own programs can point it anywhere):
// such a folder counts only where it really lies in the account's own profile.
constexpr bool isPerUserBase(int base)
{
    return base == CSIDL_LOCAL_APPDATA || base == CSIDL_APPDATA;
}
