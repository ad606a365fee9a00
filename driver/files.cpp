/*
 * Wraps Win32 file calls and keeps no state between calls; failed reads and writes reach the
 * caller as nullopt or false. The byte and text functions share two helpers, ReadWhole and
 * WriteWhole, which move a file's content in a single call and count a short transfer as a
 * failure. RemoveTree and EmptyDir take their names from ListDir and delete depth first.
 */
#include "driver/files.h"

#include <algorithm>
#include <cstdio>

#include "driver/paths.h"
#include "win/handle.h"

namespace driver {

bool FileExists(const std::string& path)
{
    const DWORD attrs = GetFileAttributesA(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(const std::string& path)
{
    const DWORD attrs = GetFileAttributesA(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {
template <class Bytes> std::optional<Bytes> ReadWhole(const std::string& path)
{
    // Sharing for write as well lets the open succeed while another program still holds the file
    // open for writing.
    CHandle file(CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid())
        return std::nullopt;
    Bytes bytes(GetFileSize(file.m_h, nullptr), 0);
    DWORD got = 0;
    // An empty file skips the read and comes back as an empty container, which callers can tell
    // from nullopt.
    if (!bytes.empty()
        && !(ReadFile(file.m_h, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size()))
        return std::nullopt;
    return bytes;
}

bool WriteWhole(const std::string& path, const void* data, size_t size)
{
    CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file.IsValid())
        return false;
    DWORD put = 0;
    // CREATE_ALWAYS has already left the file empty, so size 0 needs no write.
    const bool written
        = size == 0 || (WriteFile(file.m_h, data, static_cast<DWORD>(size), &put, nullptr) && put == size);
    // Close stands first so that it runs even after a failed write, and its own failure also makes
    // the result false.
    return file.Close() && written;
}
}  // namespace

std::optional<std::vector<BYTE>> ReadBytes(const std::string& path)
{
    return ReadWhole<std::vector<BYTE>>(path);
}

bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    return WriteWhole(path, bytes.data(), bytes.size());
}

std::optional<std::string> ReadText(const std::string& path)
{
    return ReadWhole<std::string>(path);
}

bool WriteText(const std::string& path, const std::string& text)
{
    return WriteWhole(path, text.data(), text.size());
}

std::optional<FILETIME> WriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return data.ftLastWriteTime;
}

bool SetWriteTime(const std::string& path, const FILETIME& time)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder, so this works for folders
    // too. The null arguments below leave the creation and access times as they are.
    CHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsValid() && SetFileTime(file.m_h, nullptr, nullptr, &time);
}

std::vector<std::string> ListDir(const std::string& dir, const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(JoinPath(dir, pattern).c_str(), &fd);
    // A missing folder and a pattern without matches both give an empty list.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = fd.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    // The order is by byte value, so "Z.txt" comes before "a.txt".
    std::sort(names.begin(), names.end());
    return names;
}

bool RemoveTree(const std::string& path)
{
    const DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return true;
    // DeleteFileA refuses a read-only file, so the attributes are reset first; attrs still holds
    // the old ones for the folder test.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileA(path.c_str()) != FALSE;
    // ListDir has closed its search before the first removal, as an open one could keep the folder
    // from going. Results are ignored here because RemoveDirectoryA fails if anything is left
    // inside.
    for (const std::string& name : ListDir(path))
        RemoveTree(JoinPath(path, name));
    return RemoveDirectoryA(path.c_str()) != FALSE;
}

bool EmptyDir(const std::string& dir)
{
    bool bEmpty = true;
    // RemoveTree is the left operand so that one failure does not stop the remaining names from
    // being removed.
    for (const std::string& name : ListDir(dir))
        bEmpty = RemoveTree(JoinPath(dir, name)) && bEmpty;
    return bEmpty;
}

std::string FormatFileTime(const FILETIME& ft)
{
    SYSTEMTIME st;
    FileTimeToSystemTime(&ft, &st);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC", st.wYear, st.wMonth, st.wDay, st.wHour,
        st.wMinute, st.wSecond, st.wMilliseconds);
    return text;
}

}  // namespace driver
