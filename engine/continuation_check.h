#pragma once
// Whether each listed recording would continue the joined file, asked before a run
// (`corvane-join --check`) of the same rule the run meets: the library's own answer to the
// frame-callback installation, given the continuation values the run will carry by then.
#include <optional>
#include <string>
#include <vector>

namespace corvane::engine {

// `taken[i]`: the checks before the library let the run take recording i. For each path:
// none for one not taken and for the first taken (it begins the joined file, copied as it
// is); otherwise whether the library accepts it after what the run will have joined before
// it. The joined file begins with the first recording, so the values it carries on (its
// stream tag among them) are the first's; a recording refused is left out and changes
// nothing. Opens each file briefly on PlayPort: only while no run holds the port.
std::vector<std::optional<bool>> ContinuesJoined(const std::vector<std::string>& paths,
                                                 const std::vector<bool>& taken);

}  // namespace corvane::engine
