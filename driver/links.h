// Shell links, saved and loaded through IShellLinkA and IPersistFile. COM
// must be initialized on the calling thread.
#pragma once

#include <optional>
#include <string>

namespace driver {

struct LinkInfo {
    std::string target;
    std::string description;
};
std::optional<LinkInfo> ReadLink(const std::string& path);
bool WriteLink(const std::string& path, const LinkInfo& link);

}  // namespace driver
