/*
 * Writes the run's "Left in place" warning for one item and adds one to its left-in-place count.
 */
#include "removal/RemovalRun.h"

#include "base/ShownText.h"
#include "logger/LogService_win.h"

void leaveInPlace(const char* function, const wchar_t* reason, const std::wstring& path, RemovalRun& left)
{
    LOG_WARNING(function) << L"Left in place, " << reason << L": " << shownText(path);
    left.addLeftInPlace();
}
