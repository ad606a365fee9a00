// Turns the payload into installed files: each member goes, with its SZDD
// signature put back, to a staging file; the system's LZ expansion reads the
// staging file into one buffer; the buffer becomes the installed file, which
// gets the fixed time.
#include "install/extract.h"

#include <lzexpand.h>

#include "app/product_identity.h"
#include "app/setup_dlg.h"
#include "install/install_dir.h"
#include "install/payload_resource.h"
#include "payload_format.h"
#include "win/handle.h"
#include "win/memory.h"

namespace {

const UINT kOutputMode = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive;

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
};

EInstallResult WriteFailure(const CFileException& error)
{
    return error.m_cause == CFileException::diskFull ? kInstallWriteDiskFull : kInstallWriteFailed;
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
EInstallResult ExpandStaging(LPCSTR pszStaging, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, INT* pnExpanded)
{
    // LZ32 would hand back a member without this header unexpanded.
    PayloadMemberHeader header;
    if (PayloadReadMemberHeader(pBody, nLength, header) != kPayloadHeaderOk)
        return kInstallBadHeader;
    const DWORD nExpanded = header.nExpandedLength;
    if (nExpanded > kExpandBufferSize)
        return kInstallMemberTooLarge;

    // LZOpenFileA keeps the path in an OFSTRUCT of 128 bytes, too small for
    // a long install directory, so the file is opened here and handed to
    // LZInit. Others may read it meanwhile, as OF_SHARE_DENY_WRITE allowed.
    CHandle file(::CreateFileA(
        pszStaging, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return kInstallNotExpandable;
    const INT hLz = ::LZInit(static_cast<INT>(reinterpret_cast<INT_PTR>(file.m_h)));
    // When LZInit fails the handle is still ours; once it has taken it,
    // LZClose closes it.
    if (hLz < 0)
        return kInstallNotExpandable;
    file.Detach();
    const INT n = ::LZRead(hLz, reinterpret_cast<LPSTR>(pBuffer), kExpandBufferSize);
    char chMore;
    const INT nMore = n < 0 ? 0 : ::LZRead(hLz, &chMore, 1);
    ::LZClose(hLz);
    if (n < 0)
        return kInstallNotExpandable;
    if (n == 0 || static_cast<DWORD>(n) != nExpanded || nMore != 0)
        return kInstallWrongLength;
    *pnExpanded = n;
    return kInstallOk;
}

// The message box for a failure, the one place extraction talks to the user.
BOOL ReportInstallResult(EInstallResult result)
{
    if (result == kInstallOk)
        return TRUE;
    AfxMessageBox(InstallResultText(result), MB_OK);
    return FALSE;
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

EInstallResult ExtractMemberTo(
    const CString& dir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime)
{
    const CString staging = JoinInstallPath(dir, kStagingFileName);
    CFileException error;
    {
        CFile file;
        if (!file.Open(staging, kOutputMode)) {
            const DWORD dwError = ::GetLastError();
            return dwError == ERROR_DISK_FULL   ? kInstallStagingDiskFull
                : dwError == ERROR_BAD_PATHNAME ? kInstallStagingBadPath
                                                : kInstallStagingFailed;
        }
        if (!file.Write(kPayloadDroppedSignature, sizeof(kPayloadDroppedSignature), &error)
            || !file.Write(pBody, nLength, &error))
            return WriteFailure(error);
    }

    INT n = 0;
    const EInstallResult expanded = ExpandStaging(staging, pBody, nLength, pBuffer, &n);
    if (expanded != kInstallOk)
        return expanded;

    const CString target = JoinInstallPath(dir, kInstallFiles[i]);
    CFileStatus status;
    BOOL bStatus;
    {
        CFile file;
        if (!file.Open(target, kOutputMode))
            return kInstallTargetFailed;
        if (!file.Write(pBuffer, static_cast<UINT>(n), &error))
            return WriteFailure(error);
        bStatus = file.GetStatus(status);
    }
    if (bStatus) {
        status.m_ctime = fixedTime;
        status.m_mtime = fixedTime;
        CFile::SetStatus(target, status);
    }
    return kInstallOk;
}

EInstallResult ExtractPayloadTo(const CString& dir, CPayloadWalker& walker)
{
    CGlobalMemory buffer;
    if (!buffer.Allocate(kExpandBufferSize, GMEM_FIXED | GMEM_ZEROINIT))
        return kInstallNoMemory;

    FillInstallFiles();
    // Refused before anything is written: some systems accept a longer path
    // and others do not, so an installation could stop halfway.
    BOOL bFits = FitsMaxPath(JoinInstallPath(dir, kStagingFileName));
    for (int i = 0; i < kInstallFiles.GetSize(); ++i)
        bFits = bFits && FitsMaxPath(JoinInstallPath(dir, kInstallFiles[i]));
    if (!bFits)
        return kInstallPathTooLong;
    const CTime fixedTime(kFixedFileYear, kFixedFileMonth, kFixedFileDay, kFixedFileHour, 0, 0, -1);

    for (int i = 0; i < kInstallFiles.GetSize(); ++i) {
        const std::uint8_t* pBody = nullptr;
        std::uint32_t nLength = 0;
        const EPayloadStep step = walker.Next(pBody, nLength);
        if (step == kPayloadEnd)
            break;
        if (step == kPayloadMalformed)
            return kInstallPayloadIncomplete;
        const EInstallResult result = ExtractMemberTo(dir, i, pBody, nLength, buffer.m_p, fixedTime);
        if (result != kInstallOk)
            return result;
    }

    CFile::Remove(JoinInstallPath(dir, kStagingFileName));
    return kInstallOk;
}

BOOL CSetupDlg::ExtractPayload(const CString& dir)
{
    CPayloadResource payload;
    return ReportInstallResult(payload.Load() ? ExtractPayloadTo(dir, payload.m_walker) : kInstallPayloadMissing);
}

BOOL CSetupDlg::ExtractMember(
    const CString& dir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime)
{
    return ReportInstallResult(ExtractMemberTo(dir, i, pBody, nLength, pBuffer, fixedTime));
}
