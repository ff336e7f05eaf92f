#pragma once
// What corvane-join prints on standard output (the check, the JSON reports, the help), and
// whether it got there: a full disk or /dev/full must not pass for a report written.
#include <string>

namespace corvane::tools {

// Writes and flushes `text`; false, with the system's reason in `reason`, when standard
// output refused it.
bool PrintToStdout(const std::string& text, std::string& reason);

}  // namespace corvane::tools
