// Files and folders: reading, writing, listing and removing them, and
// snapshots of a tree to tell what a program changed.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace support {

bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
// A file or a folder.
bool PathExists(const std::string& path);
// The whole file; nullopt when it cannot be opened or read.
std::optional<std::vector<BYTE>> ReadBytes(const std::string& path);
// Replaces the file; false unless every byte was written.
bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes);
// The same for texts that are bytes of the ANSI code page.
std::optional<std::string> ReadText(const std::string& path);
bool WriteText(const std::string& path, const std::string& text);
std::optional<FILETIME> WriteTime(const std::string& path);
bool SetWriteTime(const std::string& path, const FILETIME& time);
// Names in a folder that match pattern (wildcards as the file system takes
// them, letter case ignored), sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& dir, const std::string& pattern = "*");
// Removes a file or a folder with all it holds, read-only or not; true when
// nothing of it is left.
bool RemoveTree(const std::string& path);
// Removes all the folder holds and keeps the folder.
bool EmptyDir(const std::string& dir);
std::string FormatFileTime(const FILETIME& ft);

struct CFileEntry {
    ULONGLONG size = 0;
    ULONGLONG writeTime = 0;
    bool dir = false;
};
using TreeSnapshot = std::map<std::string, CFileEntry>;
// Everything under root, less the paths in skip (in any letter case).
TreeSnapshot SnapshotTree(const std::string& root, const std::vector<std::string>& skip);
// "added PATH", "removed PATH" and "changed PATH" lines.
std::vector<std::string> DiffTrees(const TreeSnapshot& before, const TreeSnapshot& after);

// The folders of the CTest fixture two_drives, from QLX_TWO_DRIVES: each the
// first folder of a fresh file system mapped as a drive of the prefix
// (D:\Quorlax and E:\Backup). Empty when the fixture is not in place.
std::vector<std::string> TwoDriveFolders();
// Whether the two paths report one volume serial number and one file index:
// what alone would take them for one object.
bool ShareVolumeAndIndex(const std::string& a, const std::string& b);

// A Unix symbolic link at path (a path of the prefix) to target, planted
// from the Unix side as another user of the machine could; removed as the
// link itself when the object goes away. Wine follows it for every call,
// DeleteFileA included, and shows it as no reparse point.
class CUnixLink {
public:
    CUnixLink(const std::string& path, const std::string& target);
    CUnixLink(const CUnixLink&) = delete;
    CUnixLink& operator=(const CUnixLink&) = delete;
    ~CUnixLink();

    // Made, and leading to target where target exists.
    bool ok() const { return m_ok; }

private:
    std::string m_unixPath;
    bool m_ok = false;
};

// The folder at path (a path of the prefix) made immutable from the Unix
// side (chattr +i, which needs root and a file system that keeps the flag,
// as ext4 does): its entries can then be neither added nor removed, and Wine
// still accepts a delete-on-close of one, leaving it. Made changeable again
// when the object goes away.
class CImmutableFolder {
public:
    explicit CImmutableFolder(const std::string& path);
    CImmutableFolder(const CImmutableFolder&) = delete;
    CImmutableFolder& operator=(const CImmutableFolder&) = delete;
    ~CImmutableFolder();

    // Made so, as a new entry that cannot be made there shows.
    bool ok() const { return m_ok; }

private:
    std::string m_unixPath;
    bool m_ok = false;
};

// A new folder in the temporary folder, removed with all its contents when
// the object goes away.
class CScratchDir {
public:
    CScratchDir();
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;
    ~CScratchDir();

    bool ok() const { return DirExists(m_path); }
    const std::string& path() const { return m_path; }
    std::string Sub(const std::string& name) const;
    // Creates the subfolder and returns its path, made or not.
    std::string MakeSub(const std::string& name) const;

private:
    std::string m_path;
};

}  // namespace support
