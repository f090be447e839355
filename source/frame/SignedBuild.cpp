/*
 * Decides whether a copy of the program is the publisher's signed build of the running image.
 * isPublishersBuildOfRunningImage first requires a 64-digit pin, then signerOf verifies the file's
 * Authenticode signature through wintrust.dll, bound at run time, and hashes the first signer's
 * certificate with sha256Hex. The hex is compared with the lowercased pin, and last isSameBuild
 * compares the PE header time stamp and image size of the copy's bytes with those of the module in
 * memory. The pin lives in one function-local static that the test seam can replace.
 */
#include "frame/SignedBuild.h"

#include "logger/LogService_win.h"
#include "utilities/UninstallUtils.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cctype>

#ifndef TAVREL_PUBLISHER_CERT_SHA256
#define TAVREL_PUBLISHER_CERT_SHA256 ""
#endif

namespace {

// One string for the whole process, made on first call, so publisherPin and
// setPublisherPinForTesting read and write the same value.
std::string& pin()
{
    static std::string value = TAVREL_PUBLISHER_CERT_SHA256;
    return value;
}

std::string lowerCase(std::string text)
{
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
    // which it does not accept.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Two lowercase digits per digest byte, high nibble first: a byte 0xA5 gives "a5", so 32 bytes
// give the 64 digits the pin check expects. Empty when any CryptoAPI step fails or the digest is
// not 32 bytes long.
std::string sha256Hex(const BYTE* data, DWORD size)
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::string hex;
    // A verify-only context needs no key container; it is enough for hashing.
    if (::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
        BYTE digest[32] = {};
        DWORD length = sizeof digest;
        if (::CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) && ::CryptHashData(hash, data, size, 0) &&
            ::CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == sizeof digest) {
            static const char digits[] = "0123456789abcdef";
            for (BYTE b : digest) {
                hex += digits[b >> 4];
                hex += digits[b & 15];
            }
        }
        // The hash is destroyed only if it was created; the provider is released on every path
        // that acquired it.
        if (hash)
            ::CryptDestroyHash(hash);
        ::CryptReleaseContext(provider, 0);
    }
    return hex;
}

// The time stamp and image size of a PE image's header, from its bytes as laid out in a file or as
// mapped: the headers are at the start either way.
bool headerFacts(const BYTE* image, std::size_t size, DWORD& timeStamp, DWORD& imageSize)
{
    if (size < sizeof(IMAGE_DOS_HEADER))
        return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > size)
        return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
    // Only the 32-bit optional header is accepted, so a 64-bit image gives false.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return false;
    timeStamp = nt->FileHeader.TimeDateStamp;
    imageSize = nt->OptionalHeader.SizeOfImage;
    return true;
}

bool isBuildOfRunningImage(const std::string& bytes)
{
    // The running image's headers, as mapped, fill its first page.
    return isSameBuild(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(),
                       reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr)), 0x1000);
}

using VerifyCall = LONG(WINAPI*)(HWND, GUID*, LPVOID);
using ProviderDataCall = CRYPT_PROVIDER_DATA*(WINAPI*)(HANDLE);
using SignerCall = CRYPT_PROVIDER_SGNR*(WINAPI*)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);

// Verifies the file's signature and reads its signer certificate's SHA-256; empty when the
// signature is missing, broken or not trusted.
std::string signerOf(HANDLE file, const std::wstring& path)
{
    // Bound at run time from the system folder: neither library is a known library (UninstallUtils.h).
    static const HMODULE wintrust = loadSystemLibrary(L"wintrust.dll");
    if (!wintrust)
        return std::string();
    const auto verify = reinterpret_cast<VerifyCall>(reinterpret_cast<void*>(::GetProcAddress(wintrust, "WinVerifyTrust")));
    const auto providerData = reinterpret_cast<ProviderDataCall>(
        reinterpret_cast<void*>(::GetProcAddress(wintrust, "WTHelperProvDataFromStateData")));
    const auto signer = reinterpret_cast<SignerCall>(
        reinterpret_cast<void*>(::GetProcAddress(wintrust, "WTHelperGetProvSignerFromChain")));
    if (!verify || !providerData || !signer)
        return std::string();

    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = file;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window asks for no user interface.
    const LONG result = verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    std::string hex;
    if (result == ERROR_SUCCESS) {
        CRYPT_PROVIDER_DATA* provider = providerData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* first = provider ? signer(provider, 0, FALSE, 0) : nullptr;
        // Each pointer is checked before it is used; the first entry of the chain is the signer's
        // own certificate.
        if (first && first->csCertChain > 0 && first->pasCertChain && first->pasCertChain[0].pCert) {
            const CERT_CONTEXT* certificate = first->pasCertChain[0].pCert;
            hex = sha256Hex(certificate->pbCertEncoded, certificate->cbCertEncoded);
        }
    } else {
        LOG_WARNING("signerOf") << L"The temporary copy's signature does not verify (" << static_cast<unsigned long>(result)
                                << L")";
    }
    // The close action frees the state the verify call left, on success and on failure alike. It
    // comes after the certificate is hashed, because provider and first point into that state.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return hex;
}

}  // namespace

bool isSameBuild(const BYTE* copy, std::size_t copySize, const BYTE* other, std::size_t otherSize)
{
    DWORD copyStamp = 0, copyImageSize = 0, otherStamp = 0, otherImageSize = 0;
    // Short-circuit evaluation: the stamps and sizes are compared only when both headers parsed.
    return headerFacts(copy, copySize, copyStamp, copyImageSize) &&
           headerFacts(other, otherSize, otherStamp, otherImageSize) && copyStamp == otherStamp &&
           copyImageSize == otherImageSize;
}

const std::string& publisherPin()
{
    return pin();
}

void setPublisherPinForTesting(const std::string& sha256Hex)
{
    // A pin set for tests is stored lowercased; the built-in pin is lowercased at each check
    // instead.
    pin() = lowerCase(sha256Hex);
}

bool isPublishersBuildOfRunningImage(HANDLE file, const std::wstring& path, const std::string& bytes)
{
    const std::string pinned = lowerCase(publisherPin());
    // A pin of any length other than 64 refuses the copy before its file is touched.
    if (pinned.size() != 64)
        return false;
    const std::string signer = signerOf(file, path);
    if (signer.empty())
        return false;
    // Both digests are lowercase hex, so a plain string comparison is enough.
    if (signer != pinned) {
        LOG_WARNING("isPublishersBuildOfRunningImage") << L"The temporary copy is signed by another publisher";
        return false;
    }
    if (!isBuildOfRunningImage(bytes)) {
        LOG_WARNING("isPublishersBuildOfRunningImage") << L"The temporary copy is another build than the running one";
        return false;
    }
    return true;
}
