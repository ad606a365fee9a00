// What changed between two snapshots keyed by path: the lines the tree and
// registry diffs print.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace support {

template <class Entry, class Same>
std::vector<std::string> DiffSnapshots(
    const std::map<std::string, Entry>& before, const std::map<std::string, Entry>& after, Same same)
{
    std::vector<std::string> diff;
    for (const auto& [path, entry] : before) {
        auto it = after.find(path);
        if (it == after.end())
            diff.push_back("removed " + path);
        else if (!same(it->second, entry))
            diff.push_back("changed " + path);
    }
    for (const auto& [path, entry] : after)
        if (!before.count(path))
            diff.push_back("added " + path);
    return diff;
}

}  // namespace support
