/*
 * Wraps Win32 file handles, file times and error codes for callers that check return values. A
 * CFile owns at most one handle, which Open replaces and Close or the destructor gives up. When
 * Open, Write or one of the static calls fails, the system error is reduced to a cause by
 * CFileException::Set, if the caller passed an object for it. File times become whole seconds in
 * CTime and turn back into 100-nanosecond ticks when a status is stamped on a file.
 */
#include "afxfile.h"

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
const LONGLONG kEpochDifference = 116444736000000000LL;
const LONGLONG kTicksPerSecond = 10000000LL;

LONGLONG FileTimeToSeconds(const FILETIME& ft)
{
    const LONGLONG ticks = (static_cast<LONGLONG>(ft.dwHighDateTime) << 32) | static_cast<LONGLONG>(ft.dwLowDateTime);
    // Division drops the part below a second: 25000000 ticks past the epoch give 2. Times before
    // 1970 come out negative.
    return (ticks - kEpochDifference) / kTicksPerSecond;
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
    // The second call needs the stUtc filled by the first. If either fails, as for month 13,
    // m_time stays at 0, the start of 1970.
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
    // A moment before 1601 can't be expressed, and pft is then left unwritten. For m_time 1 the
    // sum is 116444736010000000.
    if (ticks < 0)
        return FALSE;
    pft->dwLowDateTime = static_cast<DWORD>(ticks);
    pft->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

// Several system codes share one cause, and a code without a case of its own becomes generic, so
// the exact error can't be recovered from the result.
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
    // Closing first keeps to one handle per object and means that a failed open leaves the object
    // closed, not still on the previous file.
    Close();

    // modeRead is 0 and can't be tested as a bit, so reading is what remains without modeWrite. A
    // file opened with modeWrite can't be read through this handle.
    const DWORD dwAccess = (nOpenFlags & modeWrite) ? GENERIC_WRITE : GENERIC_READ;
    const DWORD dwShare = (nOpenFlags & shareExclusive) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD dwCreate = (nOpenFlags & modeCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
    // Inheritable, as the class library's files are.
    SECURITY_ATTRIBUTES sa = { sizeof(sa), nullptr, TRUE };
    const HANDLE hFile = ::CreateFileA(lpszFileName, dwAccess, dwShare, &sa, dwCreate, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        // Saved at once, because later calls may change the last error before it is put back for
        // the caller.
        const DWORD dwError = ::GetLastError();
        if (pError)
            pError->Set(static_cast<LONG>(dwError));
        ::SetLastError(dwError);
        return FALSE;
    }
    m_hFile = hFile;
    return TRUE;
}

BOOL CFile::Write(const void* lpBuf, UINT nCount, CFileException* pError)
{
    DWORD nWritten = 0;
    if (!::WriteFile(m_hFile, lpBuf, nCount, &nWritten, nullptr)) {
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

BOOL CFile::GetStatus(CFileStatus& rStatus) const
{
    // Cleared before the handle is tested, so that a failed call leaves zeros instead of an
    // earlier file's status.
    rStatus = CFileStatus();
    BY_HANDLE_FILE_INFORMATION info;
    if (m_hFile == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(m_hFile, &info))
        return FALSE;
    // Only the low eight attribute bits fit: 0x820, compressed and archive, is kept as 0x20.
    rStatus.m_attribute = static_cast<BYTE>(info.dwFileAttributes);
    rStatus.m_size = static_cast<LONG>(info.nFileSizeLow);
    rStatus.m_ctime = CTime(info.ftCreationTime);
    rStatus.m_mtime = CTime(info.ftLastWriteTime);
    rStatus.m_atime = CTime(info.ftLastAccessTime);
    return TRUE;
}

void CFile::Close()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

BOOL CFile::SetStatus(LPCSTR lpszFileName, const CFileStatus& status, CFileException* pError)
{
    // The local object closes the handle on each way out, after SetStatusByHandle has finished
    // with it.
    CFile file(::CreateFileA(
        lpszFileName, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.m_hFile == INVALID_HANDLE_VALUE) {
        if (pError)
            pError->Set(static_cast<LONG>(::GetLastError()));
        return FALSE;
    }
    return SetStatusByHandle(file.m_hFile, status, pError);
}

BOOL CFile::SetStatusByHandle(HANDLE hFile, const CFileStatus& status, CFileException* pError)
{
    // All three times are converted before the file is touched, so one that can't be expressed
    // changes nothing. A default CTime is 1970, not 0 ticks, and is stamped as a real date.
    FILETIME ftCreation, ftAccess, ftWrite;
    if (!status.m_ctime.GetAsFileTime(&ftCreation) || !status.m_atime.GetAsFileTime(&ftAccess)
        || !status.m_mtime.GetAsFileTime(&ftWrite)) {
        if (pError)
            pError->Set(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto ticks = [](const FILETIME& ft) {
        LARGE_INTEGER value;
        value.LowPart = ft.dwLowDateTime;
        value.HighPart = static_cast<LONG>(ft.dwHighDateTime);
        return value;
    };
    // Times and attributes in one call on the one handle; a change time and
    // attributes of 0 leave those as they are.
    FILE_BASIC_INFO info = {};
    info.CreationTime = ticks(ftCreation);
    info.LastAccessTime = ticks(ftAccess);
    info.LastWriteTime = ticks(ftWrite);
    info.FileAttributes = status.m_attribute;
    if (!::SetFileInformationByHandle(hFile, FileBasicInfo, &info, sizeof info)) {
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
