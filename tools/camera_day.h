#pragma once
// The recordings of many cameras and days grouped by the two (corvane-join --each camera-day),
// by the camera and day their names give (engine/name_pattern.h).
#include <string>
#include <vector>

#include "engine/name_pattern.h"

namespace corvane::tools {

using engine::kDefaultNamePattern;
using engine::NamePattern;

struct CameraDayGroup {
    std::string camera;
    std::string day;                 // YYYYMMDD
    std::vector<std::string> paths;  // in join order (name order)
};

struct Misfit {
    std::string path;
    std::string reason;
};

struct Grouping {
    std::vector<CameraDayGroup> groups;  // by camera, then day
    std::vector<Misfit> misfits;         // names that tell no camera or day, left out
};

// Groups `paths` by the camera and day their names give; a path listed twice (by its text) is
// kept once.
Grouping GroupByCameraDay(const std::vector<std::string>& paths, const NamePattern& pattern);

}  // namespace corvane::tools
