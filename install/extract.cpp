// Turns the payload into installed files: each member goes, with its SZDD
// signature put back, to a staging file; the system's LZ expansion reads the
// staging file into one buffer; the buffer becomes the installed file, which
// gets the fixed time.
#include <windows.h>

#include <lzexpand.h>

#include "app/product_identity.h"
#include "app/setup_dlg.h"
#include "install/payload_resource.h"
#include "payload_format.h"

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

    OFSTRUCT of = {};
    of.cBytes = sizeof(of);
    of.fFixedDisk = 1;
    const INT hLz = ::LZOpenFileA(const_cast<LPSTR>(static_cast<LPCSTR>(staging)), &of, OF_SHARE_DENY_WRITE);
    const INT n = ::LZRead(hLz, reinterpret_cast<LPSTR>(pBuffer), kExpandBufferSize);
    // A member that fills the buffer may have more to give; it would not fit.
    char chMore;
    const BOOL bTooLarge = n == static_cast<INT>(kExpandBufferSize) && ::LZRead(hLz, &chMore, 1) > 0;
    if (hLz >= 0)
        ::LZClose(hLz);
    if (n <= 0 || bTooLarge) {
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
