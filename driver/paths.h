// Paths and the environment as a test sees them under Wine.
#pragma once

#include <string>

namespace driver {

// Turns a Unix path (from the build) into the same path seen through Wine's
// Z: drive; a path that already names a drive is returned as it is.
std::string WindowsPath(const std::string& path);
// The Unix path Wine gives a Windows path, whether or not it exists; its
// last part is not followed if it is a link. Empty when not under Wine.
std::string UnixPath(const std::string& path);
// The same Windows path through Wine's Z: drive, which maps the Unix root:
// another spelling of the same folder. Empty when not under Wine.
std::string ThroughUnixDrive(const std::string& path);
std::string EnvOr(const char* name, const std::string& fallback);
// dir and name joined by the one rule of win/ansi_path.h.
std::string JoinPath(const std::string& dir, const std::string& name);
// The folder of the running program, without a trailing backslash.
std::string ModuleDir();
// The temporary folder, with its trailing backslash.
std::string TempDir();

}  // namespace driver
