// Files and folders: reading, writing, listing and removing them.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace driver {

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

}  // namespace driver
