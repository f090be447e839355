// Runs one service operation with the program's log open, so a test can read what it logs:
//   ServiceProbe.exe stop <service name> <timeout ms>
//   ServiceProbe.exe unregister <service name>
// The log goes where the program's goes: <TMP>\Tavrel\TavrelUninstall_Log.txt. Exit code 0 when the
// operation reported success, 1 when it reported failure, 2 for a bad command line, 3 when unregister
// marked a service that would not stop for deletion.
#include "frame/ProgramEnvironment.h"
#include "utilities/Win32ServiceHelpers.h"

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    setUpLog();
    const std::wstring operation = argv[1];
    if (operation == L"stop" && argc == 4)
        return StopTavrelService(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10))) ? 0 : 1;
    if (operation == L"unregister" && argc == 3)
        switch (unregisterServiceWithResult(argv[2])) {
        case ServiceRemoval::Deleted:
            return 0;
        case ServiceRemoval::MarkedWhileRunning:
            return 3;
        case ServiceRemoval::Failed:
            return 1;
        }
    return 2;
}
