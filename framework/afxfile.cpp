#include "afxfile.h"

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
const LONGLONG kEpochDifference = 116444736000000000LL;
const LONGLONG kTicksPerSecond = 10000000LL;

LONGLONG FileTimeToSeconds(const FILETIME& ft)
{
    const LONGLONG ticks = (static_cast<LONGLONG>(ft.dwHighDateTime) << 32) | static_cast<LONGLONG>(ft.dwLowDateTime);
    return (ticks - kEpochDifference) / kTicksPerSecond;
}

FILETIME ToFileTime(const LARGE_INTEGER& time)
{
    FILETIME ft;
    ft.dwLowDateTime = time.LowPart;
    ft.dwHighDateTime = static_cast<DWORD>(time.HighPart);
    return ft;
}

BOOL ToLargeInteger(const CTime& time, LARGE_INTEGER& value)
{
    FILETIME ft;
    if (!time.GetAsFileTime(&ft))
        return FALSE;
    value.LowPart = ft.dwLowDateTime;
    value.HighPart = static_cast<LONG>(ft.dwHighDateTime);
    return TRUE;
}

}  // namespace

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int /*nDST*/)
    : m_time(0)
{
    SYSTEMTIME stLocal = {};
    stLocal.wYear = static_cast<WORD>(nYear);
    stLocal.wMonth = static_cast<WORD>(nMonth);
    stLocal.wDay = static_cast<WORD>(nDay);
    stLocal.wHour = static_cast<WORD>(nHour);
    stLocal.wMinute = static_cast<WORD>(nMin);
    stLocal.wSecond = static_cast<WORD>(nSec);
    // The rules of the current zone for that date, not today's bias.
    SYSTEMTIME stUtc;
    FILETIME ft;
    if (::TzSpecificLocalTimeToSystemTime(nullptr, &stLocal, &stUtc) && ::SystemTimeToFileTime(&stUtc, &ft))
        m_time = FileTimeToSeconds(ft);
}

CTime::CTime(const FILETIME& ft)
    : m_time(FileTimeToSeconds(ft))
{
}

BOOL CTime::GetAsFileTime(FILETIME* pft) const
{
    const LONGLONG ticks = m_time * kTicksPerSecond + kEpochDifference;
    if (ticks < 0)
        return FALSE;
    pft->dwLowDateTime = static_cast<DWORD>(ticks);
    pft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

int CFileException::OsErrorToException(LONG lOsError)
{
    switch (lOsError) {
    case NO_ERROR:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_CURRENT_DIRECTORY:
        return removeCurrentDir;
    case ERROR_CANNOT_MAKE:
        return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
        return badSeek;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return generic;
    }
}

void CFileException::Set(LONG lOsError)
{
    m_cause = OsErrorToException(lOsError);
}

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    Close();

    const DWORD dwAccess = (nOpenFlags & modeWrite) ? GENERIC_WRITE : GENERIC_READ;
    const DWORD dwShare = (nOpenFlags & shareExclusive) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD dwCreate = (nOpenFlags & modeCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
    // Inheritable, as the class library's files are.
    SECURITY_ATTRIBUTES sa = { sizeof(sa), nullptr, TRUE };
    const HANDLE hFile = ::CreateFileA(lpszFileName, dwAccess, dwShare, &sa, dwCreate, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD dwError = ::GetLastError();
        if (pError)
            pError->Set(static_cast<LONG>(dwError));
        ::SetLastError(dwError);
        return FALSE;
    }
    m_hFile.Attach(hFile);
    return TRUE;
}

BOOL CFile::Write(const void* lpBuf, UINT nCount, CFileException* pError)
{
    DWORD nWritten = 0;
    if (!::WriteFile(m_hFile.m_h, lpBuf, nCount, &nWritten, nullptr)) {
        const DWORD dwError = ::GetLastError();
        if (pError)
            pError->Set(static_cast<LONG>(dwError));
        ::SetLastError(dwError);
        return FALSE;
    }
    // A short write means the disk filled up, even when WriteFile says it
    // succeeded.
    if (nWritten != nCount) {
        if (pError)
            pError->Set(ERROR_DISK_FULL);
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

// Asks the open file only: GetFileInformationByHandle would also ask its
// volume for the serial number, which under Wine costs more than the rest
// of a file's times step.
BOOL CFile::GetStatus(CFileStatus& rStatus) const
{
    rStatus = CFileStatus();
    FILE_BASIC_INFO info;
    LARGE_INTEGER size;
    if (!m_hFile.IsValid() || !::GetFileInformationByHandleEx(m_hFile.m_h, FileBasicInfo, &info, sizeof(info))
        || !::GetFileSizeEx(m_hFile.m_h, &size))
        return FALSE;
    rStatus.m_attribute = static_cast<BYTE>(info.FileAttributes);
    rStatus.m_size = static_cast<LONG>(size.LowPart);
    rStatus.m_ctime = CTime(ToFileTime(info.CreationTime));
    rStatus.m_mtime = CTime(ToFileTime(info.LastWriteTime));
    rStatus.m_atime = CTime(ToFileTime(info.LastAccessTime));
    return TRUE;
}

void CFile::Close()
{
    m_hFile.Close();
}

// The times and the attributes in one call through one handle; a second
// open by path for the attributes alone would cost as much again.
BOOL CFile::SetStatus(LPCSTR lpszFileName, const CFileStatus& status, CFileException* pError)
{
    CHandle file(::CreateFileA(
        lpszFileName, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        if (pError)
            pError->Set(static_cast<LONG>(::GetLastError()));
        return FALSE;
    }
    return SetStatusByHandle(file.m_h, status, pError);
}

BOOL CFile::SetStatusByHandle(HANDLE hFile, const CFileStatus& status, CFileException* pError)
{
    // A change time of 0 leaves it to the system, and so do attributes of 0.
    FILE_BASIC_INFO info = {};
    info.FileAttributes = status.m_attribute;
    if (!ToLargeInteger(status.m_ctime, info.CreationTime) || !ToLargeInteger(status.m_atime, info.LastAccessTime)
        || !ToLargeInteger(status.m_mtime, info.LastWriteTime)) {
        if (pError)
            pError->Set(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!::SetFileInformationByHandle(hFile, FileBasicInfo, &info, sizeof(info))) {
        if (pError)
            pError->Set(static_cast<LONG>(::GetLastError()));
        return FALSE;
    }
    return TRUE;
}

BOOL CFile::Remove(LPCSTR lpszFileName, CFileException* pError)
{
    if (::DeleteFileA(lpszFileName))
        return TRUE;
    if (pError)
        pError->Set(static_cast<LONG>(::GetLastError()));
    return FALSE;
}
