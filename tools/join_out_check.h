#pragma once
// What -o OUT cannot be, told before anything else is looked at: standard output ("-"), a
// folder or a device given as OUT itself, a folder that is a symbolic link to nothing, or a
// relative path when the current folder is gone.
#include <string>

#include "tools/join_args.h"

namespace corvane::tools {

// The refusal in words, or empty when OUT may be used. `cwd` is the current folder, empty
// when it cannot be told (it was removed).
std::string OutRefusal(const JoinOptions& o, const std::string& cwd);

}  // namespace corvane::tools
