// Stand-in until robust deletion lands.
#pragma once
#include <string>
bool deleteFileRobust(const std::wstring& path);
