/*
 * Reads a text file whole into memory with CR LF line ends, and saves a text so that the old file
 * stays until the new one is complete. Reading refuses a file that is too large or holds a NUL,
 * then converts it from a raw buffer into the caller's. Saving writes a temporary file in the
 * target's folder, which takes the target's name only after it has been flushed and closed.
 */
#include "text_file.h"

#include <string.h>

#include "win/ansi_path.h"
#include "win/handle.h"

// pOut needs room for twice nIn, as a lone CR or LF becomes two bytes: "a\nb" grows from 3 bytes
// to 4, while "\r\n" stays at 2. No NUL is added.
DWORD ToCrLfLineEnds(const char* pIn, DWORD nIn, char* pOut)
{
    char* pStart = pOut;
    for (DWORD i = 0; i < nIn; ++i) {
        const char c = pIn[i];
        if (c == '\r' || c == '\n') {
            *pOut++ = '\r';
            *pOut++ = '\n';
            if (c == '\r' && i + 1 < nIn && pIn[i + 1] == '\n')
                ++i;
        } else {
            *pOut++ = c;
        }
    }
    return static_cast<DWORD>(pOut - pStart);
}

EReadResult ReadTextFile(const char* pszPath, CGlobalMemory* pText)
{
    CHandle file(::CreateFileA(
        pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid())
        return kReadFailed;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.m_h, &size))
        return kReadFailed;
    // Compared in full width, before the cast below could cut the size.
    if (size.QuadPart > kMaxTextFileSize)
        return kReadTooLarge;
    const DWORD nSize = static_cast<DWORD>(size.QuadPart);
    CGlobalMemory raw;
    // The extra byte holds the NUL in the result and keeps the raw request above zero for an empty
    // file.
    if (!raw.Allocate(nSize + 1) || !pText->Allocate(2 * static_cast<SIZE_T>(nSize) + 1)) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return kReadFailed;
    }
    DWORD nRead;
    if (!::ReadFile(file.m_h, raw.m_p, nSize, &nRead, nullptr))
        return kReadFailed;
    if (nRead != nSize) {
        ::SetLastError(ERROR_READ_FAULT);
        return kReadFailed;
    }
    // The edit control would end the text at the first NUL, and the next save would lose the rest.
    if (memchr(raw.m_p, '\0', nSize))
        return kReadNotText;
    char* pszText = reinterpret_cast<char*>(pText->m_p);
    pszText[ToCrLfLineEnds(reinterpret_cast<const char*>(raw.m_p), nSize, pszText)] = '\0';
    return kReadOk;
}

namespace {

// Writes every byte and flushes them to the disk before closing; false with
// the last error set when anything failed.
bool WriteAndFlush(const char* pszPath, const char* pData, DWORD nLength)
{
    CHandle file(::CreateFileA(pszPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return false;
    DWORD nWritten = 0;
    if (!::WriteFile(file.m_h, pData, nLength, &nWritten, nullptr))
        return false;
    // A full disk can show as success with fewer bytes written.
    if (nWritten != nLength) {
        ::SetLastError(ERROR_DISK_FULL);
        return false;
    }
    if (!::FlushFileBuffers(file.m_h))
        return false;
    // Closed here and not by the destructor, so that a failed close counts as a failed write.
    return file.Close();
}

}  // namespace

bool WriteWholeFile(const char* pszPath, const char* pData, DWORD nLength)
{
    // A path without a folder part names a file of the current directory.
    char szDir[MAX_PATH] = ".";
    if (AnsiSplitPath(pszPath).nFolder && !AnsiGetFolderPart(szDir, sizeof szDir, pszPath)) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    char szTemp[MAX_PATH];
    // The same folder means the same volume, which the move needs, as it is not allowed to copy.
    // The 0 makes the system pick an unused name and create the file.
    if (!::GetTempFileNameA(szDir, "qlx", 0, szTemp))
        return false;
    if (WriteAndFlush(szTemp, pData, nLength)
        && ::MoveFileExA(szTemp, pszPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // Kept because deleting the temporary file may change the last error, which the caller shows.
    const DWORD dwError = ::GetLastError();
    ::DeleteFileA(szTemp);
    ::SetLastError(dwError);
    return false;
}
