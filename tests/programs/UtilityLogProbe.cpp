// Runs one system utility with the program's log open, so a test can read what it logs:
//   UtilityLogProbe.exe launch <program> [arguments...]
//   UtilityLogProbe.exe copy <source> <target>
// The log goes where the program's goes: <TMP>\Tavrel\TavrelUninstall_Log.txt. Exit code 0 when the
// utility reported success, 1 when it reported failure, 2 for a bad command line.
#include "frame/ProgramEnvironment.h"
#include "utilities/UninstallUtils.h"

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    setUpLog();
    const std::wstring operation = argv[1];
    if (operation == L"launch") {
        const ArgumentList arguments(argv + 2, argv + argc);
        UniqueKernelHandle process;
        if (!launch(arguments, &process))
            return 1;
        ::WaitForSingleObject(process.get(), 30000);
        return 0;
    }
    if (operation == L"copy" && argc == 4)
        return copyItem(argv[2], argv[3]) ? 0 : 1;
    return 2;
}
