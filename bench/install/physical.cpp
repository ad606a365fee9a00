// The floor under the limit: the work of setup.exe's OK click in one process
// that is already running and shows no dialog, through the limit's own calls
// (click.h): the shell folders, the directory, the extraction pass through
// setup.exe's expansion unit, the two links and the two records. The process
// is warm: USER32 is up as a dialog program's start brings it up, COM is
// initialized for the whole process, and a first install, not timed, loads
// the shell's link object, LZ32 and the registry keys once; what it made is
// then taken away, and the second install is timed from the shell folders'
// read to the last record. LZ32's part alone (each member's staging file
// written and expanded) is timed after it. Writes "MS LZ_MS" to RESULT.
//   physical PAYLOAD DIR RESULT
// The payload is read before anything is timed; the install the harness
// proves is the timed one.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "bench/install/click.h"
#include "identity/records.h"
#include "install/lz_expansion.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "win/ansi_path.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/system_library.h"

namespace {

double g_msPerTick;

double NowMs()
{
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return double(t.QuadPart) * g_msPerTick;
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

// The OK click's work, as bare.exe does it after its dialog's text is read.
bool Install(const std::vector<BYTE>& payload, const char* pszDir)
{
    char szDesktop[kClickTextSize], szPrograms[kClickTextSize];
    ReadShellFolders(pszDir, szDesktop, szPrograms);
    CHeldFolder folder;
    if (!CreateInstallDir(pszDir, &folder)
        || !ExtractPayload(folder, payload.data(), static_cast<DWORD>(payload.size())))
        return false;
    WriteLinksAndRecords(folder.path(), szDesktop, szPrograms);
    return true;
}

// Takes away what Install made; false when something stayed.
bool Uninstall(const char* pszDir)
{
    char szDesktop[kClickTextSize], szPrograms[kClickTextSize], szPath[kClickTextSize];
    ReadShellFolders(pszDir, szDesktop, szPrograms);
    for (const char* pszName : kInstalledFiles)
        ::DeleteFileA(AnsiJoinPath(szPath, kClickTextSize, pszDir, pszName) ? szPath : "");
    const char* const folders[] = { szDesktop, szPrograms };
    for (const char* pszFolder : folders)
        ::DeleteFileA(AnsiJoinPath(szPath, kClickTextSize, pszFolder, kLinkName) ? szPath : "");
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAppPathsKey);
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);
    HKEY hKey;
    const bool bKeyLeft = ::RegOpenKeyA(HKEY_LOCAL_MACHINE, kAppPathsKey, &hKey) == ERROR_SUCCESS
        || ::RegOpenKeyA(HKEY_LOCAL_MACHINE, kUninstallKey, &hKey) == ERROR_SUCCESS;
    if (bKeyLeft)
        ::RegCloseKey(hKey);
    return ::RemoveDirectoryA(pszDir) && !bKeyLeft;
}

// LZ32's part of the pass over the installed directory pszDir: each
// member's staging file written and expanded; the staging file deleted
// after, outside the time.
bool TimeExpansion(const std::vector<BYTE>& payload, const char* pszDir, double* pms)
{
    std::vector<BYTE> buffer(kPayloadMaxExpandedSize);
    CHeldFolder folder;
    if (folder.Open(pszDir, lstrlenA(kStagingFileName)) != kHeldExisting)
        return false;
    CPayloadWalker walker(payload.data(), payload.size());
    const std::uint8_t* pBody;
    std::uint32_t nLength;
    *pms = 0;
    bool bExpanded = true;
    for (EPayloadStep step; bExpanded && (step = walker.Next(pBody, nLength)) != kPayloadEnd;) {
        const double t0 = NowMs();
        INT n = 0;
        bExpanded = step == kPayloadMember && StageMember(folder, pBody, nLength)
            && ExpandStaging(folder, pBody, nLength, buffer.data(), &n) == kInstallOk;
        *pms += NowMs() - t0;
    }
    return folder.DeleteEntry(kStagingFileName) != kDeleteStays && bExpanded;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: physical PAYLOAD DIR RESULT\n");
        return 2;
    }
    LoadDllsFromSystemFolderOnly();
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    g_msPerTick = 1000.0 / double(frequency.QuadPart);
    std::vector<BYTE> payload;
    if (!ReadWhole(argv[1], &payload)) {
        std::fprintf(stderr, "physical: cannot read %s\n", argv[1]);
        return 1;
    }
    ::DestroyWindow(::CreateWindowExA(0, "Button", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    const CComInit com;
    if (!Install(payload, argv[2]) || !Uninstall(argv[2])) {
        std::fprintf(stderr, "physical: the first install failed or stayed (error %lu)\n", ::GetLastError());
        return 1;
    }
    const double t0 = NowMs();
    const bool bInstalled = Install(payload, argv[2]);
    const double ms = NowMs() - t0;
    double msLz = 0;
    if (!bInstalled || !TimeExpansion(payload, argv[2], &msLz)) {
        std::fprintf(stderr, "physical: the install failed (error %lu)\n", ::GetLastError());
        return 1;
    }
    FILE* pResult = std::fopen(argv[3], "w");
    if (!pResult || std::fprintf(pResult, "%.3f %.3f\n", ms, msLz) < 0 || std::fclose(pResult) != 0)
        return 1;
    return 0;
}
