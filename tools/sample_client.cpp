// The demo's sample client: makes a realistic client installation in a sandbox (with neighbours that
// are not the client's) and lists what is there, so the demo can show what a run changed.
//   sample_client.exe <sandbox folder> neighbours | install | inventory <file>
#include "SampleClient.h"
#include "TestSupport.h"

#include <string>

using namespace testing_support;

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    SampleClient client(argv[1], SampleClient::KeepOnExit);
    const std::wstring command = argv[2];
    if (command == L"neighbours") {
        client.addNeighbours();
    } else if (command == L"install") {
        client.install();
    } else if (command == L"inventory" && argc == 4) {
        std::string text;
        for (const std::wstring& line : client.inventory()) {
            // UTF-8, one line each, for diff.
            const int size = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
            std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
            ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &bytes[0], size, nullptr, nullptr);
            text += bytes + "\n";
        }
        return writeFileBytes(argv[3], text) ? 0 : 1;
    } else {
        return 2;
    }
    return 0;
}
