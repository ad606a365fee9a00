// The shell links. The link object gives the bytes its save to a file would
// write, and the program writes them itself as the folder's own entry: the
// shell's save opens the path as any program does, and so writes through a
// link planted there into whatever that link leads to.
#include "system/shortcut.h"

#include <shlobj.h>

#include "win/ansi_path.h"
#include "win/com.h"
#include "win/file_id.h"
#include "win/handle.h"
#include "win/link_bytes.h"
#include "win/memory.h"

namespace {

const int kLinkPathBufferSize = 260;
// Temporary names tried in the link's folder before giving up.
const int kTemporaryNameTries = 16;

HRESULT LastError()
{
    return HRESULT_FROM_WIN32(::GetLastError());
}

// Writes the bytes into the open file from its start and cuts it to their
// length. A file not written whole is deleted through its handle: a link
// that cannot be saved does not exist.
HRESULT WriteWhole(const CHandle& file, const BYTE* pBytes, DWORD nSize)
{
    DWORD nWritten = 0;
    const BOOL bWritten = ::WriteFile(file.m_h, pBytes, nSize, &nWritten, nullptr);
    // A short write means the disk filled up, even when WriteFile says it
    // succeeded.
    const HRESULT hr = !bWritten    ? LastError()
        : nWritten != nSize         ? HRESULT_FROM_WIN32(ERROR_DISK_FULL)
        : !::SetEndOfFile(file.m_h) ? LastError()
                                    : S_OK;
    if (FAILED(hr))
        DeleteOpenedFile(file);
    return hr;
}

// The same object: rename keeps a file's identity (its volume's serial
// number and its index), not its final path.
bool IsSameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

// The entry pszName of folder by the folder's final path, as OpenFolderEntry
// opens it; false when it does not fit.
bool GetEntryPath(const CFileId& folder, const char* pszName, WCHAR (&szPath)[kFinalPathMax])
{
    int nFolder = lstrlenW(folder.m_szFinalPath);
    if (nFolder == 0 || nFolder >= static_cast<int>(kFinalPathMax) - 1)
        return false;
    lstrcpyW(szPath, folder.m_szFinalPath);
    if (szPath[nFolder - 1] != L'\\')
        szPath[nFolder++] = L'\\';
    return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pszName, -1, szPath + nFolder, kFinalPathMax - nFolder)
        != 0;
}

// Deletes the entry pszName of folder when it is still the file that was
// written there, and nothing else.
void RemoveWritten(const CFileId& folder, const char* pszName, const BY_HANDLE_FILE_INFORMATION& written)
{
    CHandle file;
    BY_HANDLE_FILE_INFORMATION found;
    if (OpenFolderEntry(
            folder, pszName, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, &file)
            == kEntryPlainFile
        && ::GetFileInformationByHandle(file.m_h, &found) && IsSameFile(found, written))
        DeleteOpenedFile(file);
}

// Puts the bytes at pszName in place of an entry there that leads out of
// the folder, as a Unix link does under Wine: the system follows it for
// every call but a rename. The bytes go to a new entry of a temporary name
// first, which then takes the entry's name; a rename replaces the entry
// itself, never what it leads to, and refuses a directory. Whatever fails,
// the temporary entry goes.
HRESULT ReplaceByRename(const CFileId& folder, const char* pszName, const BYTE* pBytes, DWORD nSize)
{
    char szTemporary[16];
    CHandle file;
    EFolderEntry entry = kEntryNone;
    const DWORD dwSeed = ::GetTickCount() ^ ::GetCurrentProcessId();
    for (int i = 0; i < kTemporaryNameTries && entry == kEntryNone; ++i) {
        wsprintfA(szTemporary, "QLX%04X.tmp", static_cast<unsigned>((dwSeed + i) & 0xFFFF));
        entry = OpenFolderEntry(folder, szTemporary, GENERIC_WRITE | DELETE, 0, CREATE_NEW, &file);
        const DWORD dwError = ::GetLastError();
        if (entry == kEntryNone && dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS)
            return HRESULT_FROM_WIN32(dwError);
    }
    if (entry != kEntryPlainFile)
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    BY_HANDLE_FILE_INFORMATION written;
    if (!::GetFileInformationByHandle(file.m_h, &written)) {
        const HRESULT hr = LastError();
        DeleteOpenedFile(file);
        return hr;
    }
    HRESULT hr = WriteWhole(file, pBytes, nSize);
    file.Close();
    if (FAILED(hr))
        return hr;

    WCHAR szFrom[kFinalPathMax], szTo[kFinalPathMax];
    if (!GetEntryPath(folder, szTemporary, szFrom) || !GetEntryPath(folder, pszName, szTo))
        hr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    else if (!::MoveFileExW(szFrom, szTo, MOVEFILE_REPLACE_EXISTING))
        hr = LastError();
    if (FAILED(hr)) {
        RemoveWritten(folder, szTemporary, written);
        return hr;
    }
    // What the name holds now, looked at again.
    BY_HANDLE_FILE_INFORMATION found;
    if (OpenFolderEntry(
            folder, pszName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, &file)
            != kEntryPlainFile
        || !::GetFileInformationByHandle(file.m_h, &found) || !IsSameFile(found, written))
        return HRESULT_FROM_WIN32(ERROR_FILE_INVALID);
    return S_OK;
}

// Writes the bytes as the file at linkPath, the folder's own plain entry. An
// existing plain file is rewritten in place; one name of a hard-linked file
// or a link the system removes as itself is deleted first, so that the
// file's other names keep their bytes; an entry that leads out of the
// folder is replaced by a rename.
HRESULT WriteLinkFile(const CString& linkPath, const BYTE* pBytes, DWORD nSize)
{
    // A path without a folder part names an entry of the current directory.
    const CAnsiSplit split = AnsiSplitPath(linkPath);
    const CString folderPath = split.nFolder ? linkPath.Left(split.nFolder) : CString(".");
    const char* pszName = split.pszName;
    CFileId folder;
    if (!GetFileId(folderPath, &folder))
        return LastError();

    CHandle file;
    switch (OpenFolderEntryToWrite(folder, pszName, GENERIC_WRITE | DELETE, false, &file)) {
    case kOutputOpened:
        return WriteWhole(file, pBytes, nSize);
    case kOutputLeadsOut:
        return ReplaceByRename(folder, pszName, pBytes, nSize);
    case kOutputRefused:
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    case kOutputFailed:
        break;
    }
    return LastError();
}

}  // namespace

HRESULT CreateShortcut(CString target, CString linkPath, CString description)
{
    CComRef<IShellLinkA> link;
    const HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out());
    if (FAILED(hr))
        return hr;
    link->SetPath(target);
    link->SetDescription(description);

    // A path that does not fit is not saved at all rather than cut short.
    const int nWide = ::MultiByteToWideChar(CP_ACP, 0, linkPath, -1, nullptr, 0);
    if (nWide == 0)
        return LastError();
    if (nWide > kLinkPathBufferSize)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    CGlobalMemory bytes;
    DWORD nSize = 0;
    const HRESULT hrBytes = GetLinkBytes(link.p, bytes, &nSize);
    if (FAILED(hrBytes))
        return hrBytes;
    return WriteLinkFile(linkPath, bytes.m_p, nSize);
}
