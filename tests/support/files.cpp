/*
 * Reads, writes, lists, compares and removes files through the ANSI Win32 calls, and reports
 * failure through return values. A snapshot walks a tree into a map keyed by path, and two such
 * maps are compared by size and write time. The link and immutable-folder objects run Unix
 * programs through a shell started under Wine and undo their change on destruction, so the order
 * in which such objects go away matters.
 */
#include "support/files.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "support/paths.h"
#include "support/process.h"
#include "support/snapshot_diff.h"
#include "win/file_id.h"
#include "win/handle.h"

namespace support {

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
// The size is taken once and the read must deliver exactly that many bytes, so a file that shrinks
// in between gives nullopt. An empty file gives an empty container and skips the read, as there is
// no first byte to point at.
template <class Bytes> std::optional<Bytes> ReadWhole(const std::string& path)
{
    CHandle file(CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid())
        return std::nullopt;
    Bytes bytes(GetFileSize(file.m_h, nullptr), 0);
    DWORD got = 0;
    if (!bytes.empty()
        && !(ReadFile(file.m_h, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size()))
        return std::nullopt;
    return bytes;
}

// Opened without sharing, so it fails while another handle has the file open for reading or
// writing. CREATE_ALWAYS empties an existing file at the open; a write that fails later does not
// bring the old content back.
bool WriteWhole(const std::string& path, const void* data, size_t size)
{
    CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file.IsValid())
        return false;
    DWORD put = 0;
    const bool written
        = size == 0 || (WriteFile(file.m_h, data, static_cast<DWORD>(size), &put, nullptr) && put == size);
    // Close stands first so that it runs even after a failed write; its own result counts too.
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
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder, so folders can be stamped
    // as well.
    CHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsValid() && SetFileTime(file.m_h, nullptr, nullptr, &time);
}

// A missing folder and a pattern without matches both give an empty list. The search handle is
// closed before the names are returned, so RemoveTree can delete the folder while going through
// them.
std::vector<std::string> ListDir(const std::string& dir, const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(JoinPath(dir, pattern).c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = fd.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

bool RemoveTree(const std::string& path)
{
    const DWORD attrs = GetFileAttributesA(path.c_str());
    // A path that is already gone counts as removed.
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return true;
    // DeleteFile refuses a read-only file, so the attributes are reset first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileA(path.c_str()) != FALSE;
    // Results for the entries are not needed here: RemoveDirectory fails on a folder that still
    // holds something.
    for (const std::string& name : ListDir(path))
        RemoveTree(JoinPath(path, name));
    return RemoveDirectoryA(path.c_str()) != FALSE;
}

bool EmptyDir(const std::string& dir)
{
    bool bEmpty = true;
    // RemoveTree stands left of && so that it still runs for the remaining entries after one has
    // failed.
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

namespace {
ULONGLONG ToU64(DWORD high, DWORD low)
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
    // give 4294967301.
    return (ULONGLONG(high) << 32) | low;
}

// Adds the entries of dir to out and calls itself for subfolders. Paths in skip are compared
// whole, and a skipped folder is not entered either. A folder that cannot be listed adds nothing
// below itself.
void Walk(const std::string& dir, const std::vector<std::string>& skip, TreeSnapshot* out)
{
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(JoinPath(dir, "*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string path = JoinPath(dir, name);
        if (std::find_if(
                skip.begin(), skip.end(), [&](const std::string& s) { return lstrcmpiA(s.c_str(), path.c_str()) == 0; })
            != skip.end())
            continue;
        CFileEntry e;
        e.dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.size = e.dir ? 0 : ToU64(fd.nFileSizeHigh, fd.nFileSizeLow);
        // A folder's time changes with every file made in it; its entries say more.
        e.writeTime = e.dir ? 0 : ToU64(fd.ftLastWriteTime.dwHighDateTime, fd.ftLastWriteTime.dwLowDateTime);
        (*out)[path] = e;
        // A reparse point is recorded but not entered, so a junction to a parent folder cannot
        // make the walk endless.
        if (e.dir && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            Walk(path, skip, out);
    } while (FindNextFileA(find, &fd));
    FindClose(find);
}
}  // namespace

TreeSnapshot SnapshotTree(const std::string& root, const std::vector<std::string>& skip)
{
    TreeSnapshot snapshot;
    Walk(root, skip, &snapshot);
    return snapshot;
}

// Folders carry size 0 and time 0, so a folder counts as unchanged when only its contents differ.
// A file rewritten with the same size and write time goes unnoticed.
std::vector<std::string> DiffTrees(const TreeSnapshot& before, const TreeSnapshot& after)
{
    return DiffSnapshots(before, after,
        [](const CFileEntry& a, const CFileEntry& b) { return a.size == b.size && a.writeTime == b.writeTime; });
}

std::vector<std::string> TwoDriveFolders()
{
    std::vector<std::string> folders;
    std::stringstream list(EnvOr("QLX_TWO_DRIVES", ""));
    for (std::string folder; std::getline(list, folder, ',');)
        folders.push_back(folder);
    return folders;
}

bool ShareVolumeAndIndex(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* paths[] = { &a, &b };
    for (int i = 0; i < 2; ++i) {
        // Access 0 is enough to query the file information, and with all sharing allowed the open
        // gets along with other handles. A path that cannot be opened makes the answer false, so
        // false does not prove two objects.
        CHandle file(CreateFileA(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file.IsValid() || !GetFileInformationByHandle(file.m_h, &info[i]))
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber
        && info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

namespace {
// One argument of a command line as the system splits it; no argument here
// holds a backslash.
std::string Quoted(const std::string& arg)
{
    std::string quoted = "\"";
    // Quotes inside the argument are escaped: a"b becomes "a\"b".
    for (char ch : arg)
        quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    return quoted + "\"";
}

// Runs a Unix program of the machine, which Wine starts from its path on the
// Z: drive. Wine can neither wait for one nor give its exit code, so a shell
// runs it and then makes a marker file, which is waited for.
bool RunUnix(const std::vector<std::string>& argv)
{
    static unsigned s_count;
    // Process id and counter keep markers of parallel processes and successive calls apart.
    const std::string marker
        = TempDir() + "qlx-unix-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(s_count++);
    const std::string unixMarker = UnixPath(marker);
    if (unixMarker.empty())
        return false;
    // The shell receives the marker as $0 and the program with its arguments as "$@", so it does
    // not parse paths as script text. The semicolon makes the marker appear even when the program
    // failed: true from this function means it ended, not that it succeeded.
    std::string line = Quoted(WindowsPath("/bin/sh")) + " -c " + Quoted("\"$@\"; : >\"$0\"") + " " + Quoted(unixMarker);
    for (const std::string& arg : argv)
        line += " " + Quoted(arg);
    CProcess shell;
    const bool bDone = shell.Run(line, "") && WaitUntil([&] { return FileExists(marker); }, 30000);
    DeleteFileA(marker.c_str());
    return bDone;
}
}  // namespace

CUnixLink::CUnixLink(const std::string& path, const std::string& target)
    : m_unixPath(UnixPath(path))
{
    const std::string unixTarget = UnixPath(target);
    if (m_unixPath.empty() || unixTarget.empty())
        return;
    // As RunUnix cannot tell whether ln succeeded, the link is checked by comparing the objects
    // behind both paths. With no target there is nothing to compare, and the finished run
    // suffices. The n option replaces an existing link to a folder instead of creating the new one
    // inside that folder.
    m_ok = RunUnix({ "ln", "-sfn", unixTarget, m_unixPath })
        && (!PathExists(target) || SameFileObject(path.c_str(), target.c_str()));
}

CUnixLink::~CUnixLink()
{
    // Depends on the converted path and not on m_ok, so a link that was made but failed the check
    // is removed too.
    if (!m_unixPath.empty())
        RunUnix({ "rm", "-f", m_unixPath });
}

CImmutableFolder::CImmutableFolder(const std::string& path)
    : m_unixPath(UnixPath(path))
{
    if (m_unixPath.empty() || !RunUnix({ "chattr", "+i", m_unixPath }))
        return;
    // The end of chattr does not show that the flag was set, so an attempt to create an entry
    // decides.
    const std::string probe = JoinPath(path, "qlx-immutable-probe");
    CHandle made(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    m_ok = !made.IsValid();
    // The probe was opened without sharing, so it must be closed before it can be deleted.
    made.Close();
    if (!m_ok)
        DeleteFileA(probe.c_str());
}

// Must run before the folder is to be removed: declare this object after the CScratchDir that
// holds the folder, so that it is destroyed first.
CImmutableFolder::~CImmutableFolder()
{
    if (!m_unixPath.empty())
        RunUnix({ "chattr", "-i", m_unixPath });
}

CScratchDir::CScratchDir()
{
    static unsigned s_count;
    char name[64];
    wsprintfA(name, "qlx-test-%lu-%u", GetCurrentProcessId(), s_count++);
    m_path = TempDir() + name;
    // Process ids are reused, so an earlier run may have left a folder of this name.
    RemoveTree(m_path);
    CreateDirectoryA(m_path.c_str(), nullptr);
}

CScratchDir::~CScratchDir()
{
    RemoveTree(m_path);
}

std::string CScratchDir::Sub(const std::string& name) const
{
    return JoinPath(m_path, name);
}

std::string CScratchDir::MakeSub(const std::string& name) const
{
    const std::string path = Sub(name);
    // Creates the last level only: for a nested name the parent must already exist.
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

}  // namespace support
