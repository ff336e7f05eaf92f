#pragma once
// Runs a program and captures what it writes, for tests that run the programs this build makes.
#include <string>
#include <vector>

namespace corvane::testsupport {

struct CommandResult {
    int exitCode = -1;  // -1 when the program could not be started or did not exit normally
    std::string out;
    std::string err;
};

// Runs a program (looked up on PATH) with its arguments, no shell, and captures its output.
// Arguments are UTF-8 (given to a Windows program in UTF-16); the input is empty.
CommandResult RunCommand(const std::vector<std::string>& argv);

}  // namespace corvane::testsupport
