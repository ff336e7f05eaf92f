#pragma once
// Windows only: the command line split into arguments as the C runtime splits it, and
// wildcards expanded as Windows programs expand them themselves (cmd passes them on as
// typed): a `*` or `?` outside quotes in an argument stands for the names that match in the
// pattern's folder, in name order; a pattern that matches nothing is kept as it is.
#include <string>
#include <vector>

namespace corvane::tools {

struct CommandLineArgument {
    std::wstring text;
    bool wildcard = false;  // holds `*` or `?` outside quotes
};

// The arguments after the program's name.
std::vector<CommandLineArgument> SplitCommandLine(const std::wstring& commandLine);

// What an argument stands for: the matching paths (folder part as typed) or itself.
std::vector<std::wstring> ExpandArgument(const CommandLineArgument& argument);

}  // namespace corvane::tools
