// Starts the process-wide translator as the program does, in a process of its own, so that tests can
// give it a user locale through the environment (LC_ALL under Wine) and read its log.
//   translator_probe FOLDER init [LOCALE]  writes FOLDER\result.txt: "language=<current>" CR LF
//                                          "Delete=<translation of Delete>"
//   translator_probe FOLDER system         writes FOLDER\result.txt: "system=<getSystemLocale()>"
// Either way the log is FOLDER\probe_log.txt. UTF-8; exit code 0, or 2 for bad arguments.
#include "utilities/UninstallUtils.h"
#include "languages/UninstallTranslator.h"
#include "logger/LogService_win.h"

#include <windows.h>
#include <objbase.h>

#include <string>

namespace {

std::string toUtf8(const std::wstring& text)
{
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                              nullptr);
    return bytes;
}

bool writeResult(const std::wstring& path, const std::wstring& text)
{
    const UniqueKernelHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string bytes = toUtf8(text);
    DWORD written = 0;
    return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const std::wstring folder = argv[1];
    const std::wstring mode = argv[2];
    initializeLogLock();
    Logger::instance().Init(folder + L"\\probe_log", false);

    std::wstring result;
    if (mode == L"system") {
        result = L"system=" + getSystemLocale();
    } else if (mode == L"init") {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        UninstallTranslator::instance().init(argc > 3 ? argv[3] : L"");
        result = L"language=" + UninstallTranslator::instance().currentLanguage() + L"\r\nDelete=" +
                 translate(L"Delete");
    } else {
        return 2;
    }
    return writeResult(folder + L"\\result.txt", result) ? 0 : 1;
}
