// Turns the payload into installed files: each member goes, with its SZDD
// signature put back, to a staging file; the system's LZ expansion reads the
// staging file into one buffer; the buffer becomes the installed file, which
// gets the fixed time.
#include <windows.h>

#include <lzexpand.h>

#include <cstring>

#include "app/product_identity.h"
#include "app/setup_dlg.h"
#include "install/payload_resource.h"
#include "payload_format.h"
#include "szdd_format.h"

namespace {

const UINT kOutputMode = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive;

void ReportWriteError(const CFileException& error)
{
    AfxMessageBox(error.m_cause == CFileException::diskFull ? "No space on disk" : "File Error", MB_OK);
}

// Owns the expansion buffer for one pass.
class CExpandBuffer {
public:
    CExpandBuffer()
        : m_p(static_cast<BYTE*>(::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kExpandBufferSize)))
    {
    }
    CExpandBuffer(const CExpandBuffer&) = delete;
    CExpandBuffer& operator=(const CExpandBuffer&) = delete;
    ~CExpandBuffer()
    {
        if (m_p)
            ::GlobalFree(m_p);
    }
    BYTE* m_p;
};

// Whether a member body starts with the header our payloads carry: the rest
// of the SZDD signature and mode 'A'. LZ32 would hand back anything else
// unexpanded. nExpanded receives the header's expanded length.
BOOL ReadMemberHeader(const BYTE* pBody, DWORD nLength, DWORD& nExpanded)
{
    const std::size_t nDropped = sizeof(kPayloadDroppedSignature);
    if (nLength < kPayloadBodyHeaderSize
        || memcmp(pBody, kSzddSignature + nDropped, sizeof(kSzddSignature) - nDropped) != 0
        || pBody[kPayloadBodyModeOffset] != kSzddModeA)
        return FALSE;
    nExpanded = ReadLe32(pBody + kPayloadBodyLengthOffset);
    return TRUE;
}

// The staging file opened for expansion. LZOpenFileA keeps the path in an
// OFSTRUCT of 128 bytes, too small for a long install directory, so the file
// is opened here and handed to LZInit. Once LZInit has taken the handle,
// LZClose closes it; when LZInit fails, the handle is still ours.
class CLzFile {
public:
    CLzFile()
        : m_hLz(LZERROR_BADINHANDLE)
    {
    }
    CLzFile(const CLzFile&) = delete;
    CLzFile& operator=(const CLzFile&) = delete;
    ~CLzFile()
    {
        if (m_hLz >= 0)
            ::LZClose(m_hLz);
    }
    // FALSE when the file cannot be opened for reading or LZ32 refuses it.
    BOOL Open(LPCSTR pszPath)
    {
        // Others may read it meanwhile, as OF_SHARE_DENY_WRITE allowed.
        const HANDLE hFile = ::CreateFileA(
            pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE)
            return FALSE;
        m_hLz = ::LZInit(static_cast<INT>(reinterpret_cast<INT_PTR>(hFile)));
        if (m_hLz < 0) {
            ::CloseHandle(hFile);
            return FALSE;
        }
        return TRUE;
    }
    INT Read(BYTE* pBuffer, INT nCount) { return ::LZRead(m_hLz, reinterpret_cast<LPSTR>(pBuffer), nCount); }

private:
    INT m_hLz;
};

// Whether path fits in MAX_PATH characters with its terminating null, as
// the system counts them: in a double-byte code page one character may take
// two bytes.
BOOL FitsMaxPath(const CString& path)
{
    return ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0) <= MAX_PATH;
}

// Expands the staging file of the member pBody into pBuffer: the number of
// bytes, or -1 unless the member is one our payloads carry and expands to
// exactly its header's length. A member that would fill the buffer with more
// to give does not fit.
INT ExpandStaging(LPCSTR pszStaging, const BYTE* pBody, DWORD nLength, BYTE* pBuffer)
{
    DWORD nExpanded;
    if (!ReadMemberHeader(pBody, nLength, nExpanded) || nExpanded > kExpandBufferSize)
        return -1;
    CLzFile lz;
    if (!lz.Open(pszStaging))
        return -1;
    const INT n = lz.Read(pBuffer, kExpandBufferSize);
    BYTE chMore;
    if (n < 0 || static_cast<DWORD>(n) != nExpanded || lz.Read(&chMore, 1) != 0)
        return -1;
    return n;
}

}  // namespace

BOOL CSetupDlg::ExtractPayload(const CString& dir)
{
    CExpandBuffer buffer;
    if (!buffer.m_p) {
        AfxMessageBox("Not enough memory to install", MB_OK);
        return FALSE;
    }

    CPayloadResource payload;
    if (!payload.Load()) {
        AfxMessageBox("The setup program is damaged: its files are missing", MB_OK);
        return FALSE;
    }
    FillInstallFiles();
    // Refused before anything is written: some systems accept a longer path
    // and others do not, so an installation could stop halfway.
    BOOL bFits = FitsMaxPath(dir + "\\" + kStagingFileName);
    for (int i = 0; i < kInstallFiles.GetSize(); ++i)
        bFits = bFits && FitsMaxPath(dir + "\\" + kInstallFiles[i]);
    if (!bFits) {
        AfxMessageBox("Invalid Path", MB_OK);
        return FALSE;
    }
    const CTime fixedTime(kFixedFileYear, kFixedFileMonth, kFixedFileDay, kFixedFileHour, 0, 0, -1);

    for (int i = 0; i < kInstallFiles.GetSize(); ++i) {
        const BYTE* pBody;
        DWORD nLength;
        const EPayloadStep step = payload.Next(&pBody, &nLength);
        if (step == kPayloadEnd)
            break;
        if (step == kPayloadMalformed) {
            AfxMessageBox("The setup program is damaged: its files are incomplete", MB_OK);
            return FALSE;
        }
        if (!ExtractMember(dir, i, pBody, nLength, buffer.m_p, fixedTime))
            return FALSE;
    }

    CFile::Remove(dir + "\\" + kStagingFileName);
    return TRUE;
}

BOOL CSetupDlg::ExtractMember(
    const CString& dir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime)
{
    const CString staging = dir + "\\" + kStagingFileName;
    CFileException error;
    {
        CFile file;
        if (!file.Open(staging, kOutputMode)) {
            const DWORD dwError = ::GetLastError();
            AfxMessageBox(dwError == ERROR_DISK_FULL ? "No space on disk"
                    : dwError == ERROR_BAD_PATHNAME  ? "Invalid Path"
                                                     : "File Error",
                MB_OK);
            return FALSE;
        }
        if (!file.Write(kPayloadDroppedSignature, sizeof(kPayloadDroppedSignature), &error)
            || !file.Write(pBody, nLength, &error)) {
            ReportWriteError(error);
            return FALSE;
        }
    }

    const INT n = ExpandStaging(staging, pBody, nLength, pBuffer);
    if (n <= 0) {
        AfxMessageBox("Error in installing", MB_OK);
        return FALSE;
    }

    const CString target = dir + "\\" + kInstallFiles[i];
    CFileStatus status;
    BOOL bStatus;
    {
        CFile file;
        if (!file.Open(target, kOutputMode)) {
            AfxMessageBox("No space on disk", MB_OK);
            return FALSE;
        }
        if (!file.Write(pBuffer, static_cast<UINT>(n), &error)) {
            ReportWriteError(error);
            return FALSE;
        }
        bStatus = file.GetStatus(status);
    }
    if (bStatus) {
        status.m_ctime = fixedTime;
        status.m_mtime = fixedTime;
        CFile::SetStatus(target, status);
    }
    return TRUE;
}
