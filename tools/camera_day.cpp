/*
 * Turns a flat list of paths into join-ready groups in two passes. The first reads camera and day
 * from the file name and puts the path under that pair in a map, or records it as a misfit with a
 * reason. The second walks the map, sorts each group by name and moves it into the result, so
 * misfits keep the input order while groups follow the map's.
 */
#include "tools/camera_day.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "engine/name_order.h"
#include "platform/name_rules.h"
#include "platform/paths.h"

namespace corvane::tools {

Grouping GroupByCameraDay(const std::vector<std::string>& paths, const NamePattern& pattern) {
    Grouping grouping;
    std::map<std::pair<std::string, std::string>, std::vector<engine::ListEntry>> byKey;
    std::set<std::string> listed;
    for (const std::string& path : paths) {
        if (!listed.insert(path).second) continue;
        const std::string name = platform::NamePart(path);
        const std::optional<NamePattern::Fields> fields = pattern.Match(name);
        if (!fields) {
            grouping.misfits.push_back({path, "its name gives no camera and day"});
            continue;
        }
        // The camera's text becomes part of a file name: one the system would refuse or hide
        // is not guessed at.
        const std::string output = fields->camera + "_" + fields->day + ".mp4";
        if (fields->camera.find_first_of("/\\") != std::string::npos ||
            platform::FileNameFault(output) != platform::NameFault::None) {
            grouping.misfits.push_back(
                {path, "its camera \"" + fields->camera + "\" cannot be part of a file name"});
            continue;
        }
        byKey[{fields->camera, fields->day}].push_back({name, path});
    }
    // The map is keyed on the pair, so it yields cameras in byte order and days ascending within
    // each: CH01 20240315 comes before CH02 20240314.
    for (auto& [key, entries] : byKey) {
        engine::SortByName(entries);
        CameraDayGroup group{key.first, key.second, {}};
        for (const engine::ListEntry& e : entries) group.paths.push_back(e.path);
        grouping.groups.push_back(std::move(group));
    }
    return grouping;
}

}  // namespace corvane::tools
