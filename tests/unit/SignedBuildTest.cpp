#include "frame/SignedBuild.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace testing_support;

namespace {

// Where a 32-bit image's header fields lie in its bytes.
std::size_t ntHeadersAt(const std::string& image)
{
    LONG offset = 0;
    std::memcpy(&offset, image.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew), sizeof offset);
    return static_cast<std::size_t>(offset);
}

void putDword(std::string& image, std::size_t at, DWORD value)
{
    std::memcpy(&image[at], &value, sizeof value);
}

struct BuildCase {
    const char* what;
    std::function<void(std::string& copy)> change;  // applied to a copy of the program's bytes
    bool same;
};

// A copy is the running build only when both headers are whole 32-bit PE headers with the same time
// stamp and the same image size: an older signed build differs in one or both.
TEST(SameBuild, NeedsTheSameTimeStampAndImageSizeInWhole32BitHeaders)
{
    const std::string program = readFileBytes(programPath());
    ASSERT_GT(program.size(), 4096u);
    const std::size_t nt = ntHeadersAt(program);
    const std::size_t stamp = nt + offsetof(IMAGE_NT_HEADERS32, FileHeader.TimeDateStamp);
    const std::size_t imageSize = nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader.SizeOfImage);
    const std::size_t magic = nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader.Magic);
    DWORD stampValue = 0;
    DWORD sizeValue = 0;
    std::memcpy(&stampValue, &program[stamp], sizeof stampValue);
    std::memcpy(&sizeValue, &program[imageSize], sizeof sizeValue);
    const std::string other = readFileBytes(binFolder() + L"\\ArgumentRecorder.exe");

    const BuildCase cases[] = {
        {"the same bytes", [](std::string&) {}, true},
        {"another part changed", [](std::string& copy) { copy[copy.size() - 1] ^= 1; }, true},
        {"another time stamp", [&](std::string& copy) { putDword(copy, stamp, stampValue + 1); }, false},
        {"another image size", [&](std::string& copy) { putDword(copy, imageSize, sizeValue + 0x1000); }, false},
        {"another program", [&](std::string& copy) { copy = other; }, false},
        {"a 64-bit optional header", [&](std::string& copy) { copy[magic] = 0x0b, copy[magic + 1] = 0x02; }, false},
        {"no MZ signature", [](std::string& copy) { copy[0] = 'X'; }, false},
        {"cut before its headers end", [&](std::string& copy) { copy.resize(nt + 8); }, false},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string copy = program;
        c.change(copy);
        const auto* bytes = reinterpret_cast<const BYTE*>(copy.data());
        const auto* original = reinterpret_cast<const BYTE*>(program.data());
        EXPECT_EQ(c.same, isSameBuild(bytes, copy.size(), original, program.size()));
        EXPECT_EQ(c.same, isSameBuild(original, program.size(), bytes, copy.size())) << "either way round";
    }
}

}  // namespace
