// Turns the payload into installed files: each member goes, with its SZDD
// signature put back, to a staging file; the system's LZ expansion reads the
// staging file into one buffer; the buffer becomes the installed file, which
// gets the fixed time.
#include "install/extract.h"

#include <lzexpand.h>

#include "identity/product_identity.h"
#include "install/payload_resource.h"
#include "payload_format.h"
#include "staging_file.h"
#include "win/ansi_path.h"
#include "win/file_id.h"
#include "win/handle.h"
#include "win/memory.h"
#include "win/system_library.h"

namespace {

const struct {
    EInstallResult result;
    LPCSTR pszText;
} kResultTexts[] = {
    { kInstallNoMemory, "Not enough memory to install" },
    { kInstallPayloadMissing, "The setup program is damaged: its files are missing" },
    { kInstallPayloadIncomplete, "The setup program is damaged: its files are incomplete" },
    { kInstallPathTooLong, "Invalid Path" },
    { kInstallStagingDiskFull, "No space on disk" },
    { kInstallStagingBadPath, "Invalid Path" },
    { kInstallStagingFailed, "File Error" },
    { kInstallWriteDiskFull, "No space on disk" },
    { kInstallWriteFailed, "File Error" },
    { kInstallBadHeader, "Error in installing" },
    { kInstallMemberTooLarge, "Error in installing" },
    { kInstallNotExpandable, "Error in installing" },
    { kInstallWrongLength, "Error in installing" },
    { kInstallTargetFailed, "No space on disk" },
    { kInstallEntryRefused, "Error in installing" },
    { kInstallNoExpansion, "Error in installing" },
};

// The system's LZ expansion: LZ32's functions, taken from the system
// folder's lz32.dll when a pass first needs them and kept for the process.
// setup.exe does not import LZ32, which is not one of Windows' KnownDLLs:
// the system would look for it beside setup.exe first.
class CLzExpansion {
public:
    constexpr CLzExpansion()
        : m_pInit(nullptr)
        , m_pRead(nullptr)
        , m_pClose(nullptr)
    {
    }

    // Whether the functions are there; loads them the first time.
    bool Load()
    {
        if (m_pClose)
            return true;
        if (!m_library.Load("lz32.dll") || !m_library.Find("LZInit", &m_pInit) || !m_library.Find("LZRead", &m_pRead)
            || !m_library.Find("LZClose", &m_pClose)) {
            m_pClose = nullptr;
            m_library.Free();
            return false;
        }
        return true;
    }

    decltype(&::LZInit) m_pInit;
    decltype(&::LZRead) m_pRead;
    decltype(&::LZClose) m_pClose;

private:
    CSystemLibrary m_library;
};

CLzExpansion g_lzExpansion;

EInstallResult WriteFailure(const CFileException& error)
{
    return error.m_cause == CFileException::diskFull ? kInstallWriteDiskFull : kInstallWriteFailed;
}

// Opens dir's entry pszName as the pass writes its files (write only, no
// sharing, empty), checked before anything is truncated; an entry that
// leads out of dir is refused and left as it is. kOutputFailed keeps the
// last error of the open that failed.
EEntryOutput OpenOutput(const CFileId& dir, LPCSTR pszName, CHandle* pFile)
{
    const EEntryOutput opened = OpenFolderEntryToWrite(dir, pszName, GENERIC_WRITE, true, pFile);
    return opened == kOutputLeadsOut ? kOutputRefused : opened;
}

// Whether path fits in MAX_PATH characters with its terminating null, as
// the system counts them: in a double-byte code page one character may take
// two bytes.
BOOL FitsMaxPath(const CString& path)
{
    return ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0) <= MAX_PATH;
}

// Expands the staging file of the member pBody into pBuffer; pnExpanded
// receives the number of bytes. Only a member our payloads carry that expands
// to exactly its header's length, more than nothing, is accepted; one that
// would fill the buffer with more to give does not fit.
EInstallResult ExpandStaging(const CFileId& dir, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, INT* pnExpanded)
{
    // LZ32 would hand back a member without this header unexpanded.
    CPayloadMemberHeader header;
    if (PayloadReadMemberHeader(pBody, nLength, header) != kPayloadHeaderOk)
        return kInstallBadHeader;
    const DWORD nExpanded = header.nExpandedLength;
    if (nExpanded > kExpandBufferSize)
        return kInstallMemberTooLarge;
    if (!g_lzExpansion.Load())
        return kInstallNoExpansion;

    // LZOpenFileA keeps the path in an OFSTRUCT of 128 bytes, too small for
    // a long install directory, so the file is opened here and handed to
    // LZInit. Others may read it meanwhile, as OF_SHARE_DENY_WRITE allowed.
    CHandle file;
    const EFolderEntry entry
        = OpenFolderEntry(dir, kStagingFileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &file);
    if (entry == kEntryNone)
        return kInstallNotExpandable;
    if (entry != kEntryPlainFile)
        return kInstallEntryRefused;
    const INT hLz = g_lzExpansion.m_pInit(static_cast<INT>(reinterpret_cast<INT_PTR>(file.m_h)));
    // When LZInit fails the handle is still ours; once it has taken it,
    // LZClose closes it.
    if (hLz < 0)
        return kInstallNotExpandable;
    file.Detach();
    const INT n = g_lzExpansion.m_pRead(hLz, reinterpret_cast<LPSTR>(pBuffer), kExpandBufferSize);
    char chMore;
    const INT nMore = n < 0 ? 0 : g_lzExpansion.m_pRead(hLz, &chMore, 1);
    g_lzExpansion.m_pClose(hLz);
    if (n < 0)
        return kInstallNotExpandable;
    if (n == 0 || static_cast<DWORD>(n) != nExpanded || nMore != 0)
        return kInstallWrongLength;
    *pnExpanded = n;
    return kInstallOk;
}

}  // namespace

LPCSTR InstallResultText(EInstallResult result)
{
    for (const auto& entry : kResultTexts) {
        if (entry.result == result)
            return entry.pszText;
    }
    return nullptr;
}

EInstallResult ExtractMember(
    const CString& dir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime)
{
    CFileId folder;
    CHandle output;
    // The folder's identity, then every entry by its final path: nothing
    // named in dir may lead elsewhere.
    const EEntryOutput staged = GetFileId(dir, &folder) ? OpenOutput(folder, kStagingFileName, &output) : kOutputFailed;
    if (staged == kOutputRefused)
        return kInstallEntryRefused;
    if (staged == kOutputFailed) {
        const DWORD dwError = ::GetLastError();
        return dwError == ERROR_DISK_FULL   ? kInstallStagingDiskFull
            : dwError == ERROR_BAD_PATHNAME ? kInstallStagingBadPath
                                            : kInstallStagingFailed;
    }
    CFileException error;
    {
        CFile file(output.Detach());
        if (!file.Write(kStagingFirstWrite, sizeof(kStagingFirstWrite), &error) || !file.Write(pBody, nLength, &error))
            return WriteFailure(error);
    }

    INT n = 0;
    const EInstallResult expanded = ExpandStaging(folder, pBody, nLength, pBuffer, &n);
    if (expanded != kInstallOk)
        return expanded;

    const EEntryOutput opened = OpenOutput(folder, kInstallFiles[i], &output);
    if (opened == kOutputRefused)
        return kInstallEntryRefused;
    if (opened == kOutputFailed)
        return kInstallTargetFailed;
    CFileStatus status;
    BOOL bStatus;
    {
        CFile file(output.Detach());
        if (!file.Write(pBuffer, static_cast<UINT>(n), &error))
            return WriteFailure(error);
        bStatus = file.GetStatus(status);
    }
    if (bStatus) {
        status.m_ctime = fixedTime;
        status.m_mtime = fixedTime;
        // Applied to the target path's entry only while it is the plain file
        // just written: a link put there since is not stamped.
        CHandle target;
        if (OpenFolderEntry(folder, kInstallFiles[i], FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING, &target)
            == kEntryPlainFile)
            CFile::SetStatusByHandle(target.m_h, status);
    }
    return kInstallOk;
}

EInstallResult ExtractPayload(const CString& dir, CPayloadWalker& walker)
{
    CGlobalMemory buffer;
    if (!buffer.Allocate(kExpandBufferSize, GMEM_FIXED | GMEM_ZEROINIT))
        return kInstallNoMemory;

    FillInstallFiles();
    // Refused before anything is written: some systems accept a longer path
    // and others do not, so an installation could stop halfway.
    BOOL bFits = FitsMaxPath(AnsiJoinPath(dir, kStagingFileName));
    for (int i = 0; i < kInstallFiles.GetSize(); ++i)
        bFits = bFits && FitsMaxPath(AnsiJoinPath(dir, kInstallFiles[i]));
    if (!bFits)
        return kInstallPathTooLong;
    const CTime fixedTime(kFixedFileYear, kFixedFileMonth, kFixedFileDay, kFixedFileHour, 0, 0, -1);
    // Once, before the first expansion, and before anything is written.
    if (!g_lzExpansion.Load())
        return kInstallNoExpansion;

    for (int i = 0; i < kInstallFiles.GetSize(); ++i) {
        const std::uint8_t* pBody = nullptr;
        std::uint32_t nLength = 0;
        const EPayloadStep step = walker.Next(pBody, nLength);
        if (step == kPayloadEnd)
            break;
        if (step == kPayloadMalformed)
            return kInstallPayloadIncomplete;
        const EInstallResult result = ExtractMember(dir, i, pBody, nLength, buffer.m_p, fixedTime);
        if (result != kInstallOk)
            return result;
    }

    // Deleted as the entry it is: through a Unix link DeleteFileA would
    // delete the link's target. Whatever leads out of dir by now stays.
    CFileId folder;
    if (GetFileId(dir, &folder)) {
        CHandle staging;
        const EFolderEntry entry = OpenFolderEntry(folder, kStagingFileName, DELETE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, &staging);
        if (entry == kEntryPlainFile || entry == kEntryHardLink || entry == kEntryLinkItself)
            DeleteOpenedFile(staging);
    }
    return kInstallOk;
}

EInstallResult ExtractPayload(const CString& dir)
{
    CPayloadResource payload;
    return payload.Load() ? ExtractPayload(dir, payload.m_walker) : kInstallPayloadMissing;
}
