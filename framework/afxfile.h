// Files and times. Failures are reported as return values; a
// CFileException, when one is passed in, receives the cause.
#pragma once

#include <windows.h>

// A point in time, held as seconds since 1 January 1970 UTC.
class CTime {
public:
    CTime()
        : m_time(0)
    {
    }
    // Local date and time. nDST must be -1: whether daylight saving applies is
    // decided by the system's time-zone rules for that date.
    CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1);
    explicit CTime(const FILETIME& ft);

    BOOL GetAsFileTime(FILETIME* pft) const;

private:
    LONGLONG m_time;
};

class CFileException {
public:
    enum {
        none,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    CFileException()
        : m_cause(none)
    {
    }
    void Set(LONG lOsError);

    // Maps a system error code to a cause.
    static int OsErrorToException(LONG lOsError);

    int m_cause;
};

struct CFileStatus {
    CTime m_ctime;
    CTime m_mtime;
    CTime m_atime;
    LONG m_size;
    BYTE m_attribute;
};

class CFile {
public:
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        shareExclusive = 0x0010,
        modeCreate = 0x1000,
    };

    CFile()
        : m_hFile(INVALID_HANDLE_VALUE)
    {
    }
    // Takes on a file opened elsewhere; closed with the object.
    explicit CFile(HANDLE hFile)
        : m_hFile(hFile)
    {
    }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() { Close(); }

    // On failure the system's last error is left as the open set it.
    BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
    // Writes all nCount bytes; fewer bytes written count as a full disk.
    BOOL Write(const void* lpBuf, UINT nCount, CFileException* pError = nullptr);
    BOOL GetStatus(CFileStatus& rStatus) const;
    void Close();

    static BOOL SetStatus(LPCSTR lpszFileName, const CFileStatus& status, CFileException* pError = nullptr);
    // The same through a handle with FILE_WRITE_ATTRIBUTES access: what is
    // stamped is what was opened, whatever the name leads to by then.
    static BOOL SetStatusByHandle(HANDLE hFile, const CFileStatus& status, CFileException* pError = nullptr);
    static BOOL Remove(LPCSTR lpszFileName, CFileException* pError = nullptr);

    HANDLE m_hFile;
};
