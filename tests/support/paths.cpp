/*
 * Converts paths between Unix and Windows form under Wine, and finds the program's own folder, the
 * temporary folder and environment settings. ThroughUnixDrive chains the two conversions, so a
 * failure in UnixPath reaches its caller as an empty string.
 */
#include "support/paths.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "win/ansi_path.h"

namespace support {

std::string WindowsPath(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path;
    // Wine maps Z: to the Unix root by default, so /tmp/a becomes Z:\tmp\a.
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string UnixPath(const std::string& path)
{
    typedef char*(CDECL * WineUnixName)(const WCHAR*);
    const auto unixName
        = reinterpret_cast<WineUnixName>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    WCHAR wide[MAX_PATH];
    if (!unixName || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH))
        return "";
    char* name = unixName(wide);
    if (!name)
        return "";
    const std::string unix = name;
    // Wine allocates the name on the process heap, so it is copied first and then released with
    // HeapFree, not free.
    HeapFree(GetProcessHeap(), 0, name);
    return unix;
}

std::string ThroughUnixDrive(const std::string& path)
{
    const std::string unix = UnixPath(path);
    return unix.empty() ? "" : WindowsPath(unix);
}

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? value : fallback;
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    return AnsiJoinPath(dir, name.c_str());
}

std::string ModuleDir()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    AnsiGetFolderPart(path, sizeof path, path);
    return path;
}

std::string TempDir()
{
    char path[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, path);
    return path;
}

}  // namespace support
