// Stand-in until tree removal lands.
#pragma once
#include <string>
#include <vector>
bool deleteTree(std::wstring root, std::vector<std::wstring> keepSuffixes, std::vector<std::wstring> keepFolders);
bool removeDirectory(const std::wstring& path);
