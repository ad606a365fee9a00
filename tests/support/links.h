// Shell links, saved and loaded through IShellLinkA and IPersistFile. COM
// must be initialized on the calling thread.
#pragma once

#include <optional>
#include <string>

namespace support {

struct CLinkInfo {
    std::string target;
    std::string description;
};
std::optional<CLinkInfo> ReadLink(const std::string& path);
bool WriteLink(const std::string& path, const CLinkInfo& link);

}  // namespace support
