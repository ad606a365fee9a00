// What an install costs with nothing around it: the work of setup.exe's OK
// click in one process that is already running and shows no dialog. Each
// member through a staging file and LZ32's expansion, the expanded bytes
// written to their file with one write and the fixed time set through the
// same handle, the staging file deleted, the four values, the two links
// saved through the shell. Timed from before the directory is made to after
// the last link, within the process; LZ32's part (the staging file written,
// opened and expanded) alone beside it. Writes "MS LZ_MS" to RESULT.
//   physical PAYLOAD DIR RESULT
// The links go into the Shell Folders key's Desktop and Programs folders,
// read before the clock starts, as is the payload; and USER32 is brought up
// before it as a dialog program's start brings it up, since the shell's
// link object needs it.
#include <windows.h>

#include <lzexpand.h>
#include <shlobj.h>

#include <cstdio>
#include <vector>

#include "bench/install/fixed_time.h"
#include "identity/records.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "win/ansi_path.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/registry.h"

namespace {

double g_msPerTick;

double NowMs()
{
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return double(t.QuadPart) * g_msPerTick;
}

bool WriteAll(HANDLE hFile, const void* pData, DWORD nCount)
{
    DWORD nWritten;
    return ::WriteFile(hFile, pData, nCount, &nWritten, nullptr) && nWritten == nCount;
}

bool ReadWhole(const char* pszPath, std::vector<BYTE>* pBytes)
{
    const CHandle file(
        ::CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    if (!file.IsValid() || !::GetFileSizeEx(file.m_h, &size))
        return false;
    pBytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD nRead;
    return ::ReadFile(file.m_h, pBytes->data(), static_cast<DWORD>(pBytes->size()), &nRead, nullptr)
        && nRead == pBytes->size();
}

bool ReadFolder(HKEY hKey, const char* pszName, char* pszFolder)
{
    return RegQueryStringOrEmpty(hKey, pszName, pszFolder, MAX_PATH + 1) == ERROR_SUCCESS && *pszFolder;
}

bool SaveLink(const char* pszTarget, const char* pszFolder)
{
    CComRef<IShellLinkA> link;
    CComRef<IPersistFile> file;
    char szLink[MAX_PATH];
    WCHAR wszLink[MAX_PATH];
    return SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out()))
        && SUCCEEDED(link->SetPath(pszTarget)) && SUCCEEDED(link->SetDescription(QLX_LINK_DESCRIPTION))
        && SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.Out()))
        && AnsiJoinPath(szLink, MAX_PATH, pszFolder, kLinkName)
        && ::MultiByteToWideChar(CP_ACP, 0, szLink, -1, wszLink, MAX_PATH) && SUCCEEDED(file->Save(wszLink, TRUE));
}

bool SetValues(
    const char* pszKey, const char* pszName1, const char* pszValue1, const char* pszName2, const char* pszValue2)
{
    CRegKey key;
    return key.Create(HKEY_LOCAL_MACHINE, pszKey) == ERROR_SUCCESS
        && key.SetString(pszName1, pszValue1) == ERROR_SUCCESS && key.SetString(pszName2, pszValue2) == ERROR_SUCCESS;
}

// One member: staged, expanded by LZ32 into pBuffer, written with one write
// and stamped. *pmsLz grows by LZ32's part.
bool InstallMember(const char* pszStaging, const char* pszTarget, const BYTE* pBody, DWORD nLength, BYTE* pBuffer,
    const FILETIME& fixed, double* pmsLz)
{
    const double t0 = NowMs();
    {
        const CHandle staging(
            ::CreateFileA(pszStaging, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!staging.IsValid() || !WriteAll(staging.m_h, kPayloadDroppedSignature, sizeof kPayloadDroppedSignature)
            || !WriteAll(staging.m_h, pBody, nLength))
            return false;
    }
    CHandle input(::CreateFileA(
        pszStaging, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const INT hLz = input.IsValid() ? ::LZInit(static_cast<INT>(reinterpret_cast<INT_PTR>(input.m_h))) : -1;
    if (hLz < 0)
        return false;
    input.Detach();
    const INT n = ::LZRead(hLz, reinterpret_cast<LPSTR>(pBuffer), kPayloadMaxExpandedSize);
    ::LZClose(hLz);
    *pmsLz += NowMs() - t0;
    if (n <= 0)
        return false;
    const CHandle target(
        ::CreateFileA(pszTarget, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return target.IsValid() && WriteAll(target.m_h, pBuffer, static_cast<DWORD>(n))
        && ::SetFileTime(target.m_h, &fixed, nullptr, &fixed);
}

bool Install(const std::vector<BYTE>& payload, const char* pszDir, const char* pszDesktop, const char* pszPrograms,
    const FILETIME& fixed, double* pmsLz)
{
    std::vector<BYTE> buffer(kPayloadMaxExpandedSize);
    char szStaging[MAX_PATH], szTarget[MAX_PATH], szCommand[MAX_PATH + 2];
    if ((!::CreateDirectoryA(pszDir, nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        || !AnsiJoinPath(szStaging, MAX_PATH, pszDir, kStagingFileName))
        return false;
    CPayloadWalker walker(payload.data(), payload.size());
    for (const char* pszName : kInstalledFiles) {
        const std::uint8_t* pBody;
        std::uint32_t nLength;
        const EPayloadStep step = walker.Next(pBody, nLength);
        if (step == kPayloadEnd)
            break;
        if (step != kPayloadMember || !AnsiJoinPath(szTarget, MAX_PATH, pszDir, pszName)
            || !InstallMember(szStaging, szTarget, pBody, nLength, buffer.data(), fixed, pmsLz))
            return false;
    }
    if (!::DeleteFileA(szStaging) || !AnsiJoinPath(szTarget, MAX_PATH, pszDir, kMainProgram))
        return false;
    const CComInit com;
    if (!SaveLink(szTarget, pszDesktop) || !SaveLink(szTarget, pszPrograms)
        || !SetValues(kAppPathsKey, kProgramPathValue, szTarget, kInstallDirValue, pszDir)
        || !AnsiJoinPath(szTarget, MAX_PATH, pszDir, kUninstaller))
        return false;
    ::wsprintfA(szCommand, "\"%s\"", szTarget);
    return SetValues(kUninstallKey, kDisplayNameValue, kDisplayName, kUninstallCommandValue, szCommand);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: physical PAYLOAD DIR RESULT\n");
        return 2;
    }
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    g_msPerTick = 1000.0 / double(frequency.QuadPart);
    std::vector<BYTE> payload;
    char szDesktop[MAX_PATH + 1], szPrograms[MAX_PATH + 1];
    CRegKey folders;
    if (!ReadWhole(argv[1], &payload) || folders.Open(HKEY_CURRENT_USER, kShellFoldersKey) != ERROR_SUCCESS
        || !ReadFolder(folders.m_hKey, kDesktopValue, szDesktop)
        || !ReadFolder(folders.m_hKey, kProgramsValue, szPrograms)) {
        std::fprintf(stderr, "physical: cannot read %s or the Shell Folders\n", argv[1]);
        return 1;
    }
    FILETIME fixed;
    if (!GetFixedFileTime(&fixed))
        return 1;

    ::DestroyWindow(::CreateWindowExA(0, "Button", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    double msLz = 0;
    const double t0 = NowMs();
    const bool bInstalled = Install(payload, argv[2], szDesktop, szPrograms, fixed, &msLz);
    const double ms = NowMs() - t0;
    if (!bInstalled) {
        std::fprintf(stderr, "physical: the install failed (error %lu)\n", ::GetLastError());
        return 1;
    }
    FILE* pResult = std::fopen(argv[3], "w");
    if (!pResult || std::fprintf(pResult, "%.3f %.3f\n", ms, msLz) < 0 || std::fclose(pResult) != 0)
        return 1;
    return 0;
}
