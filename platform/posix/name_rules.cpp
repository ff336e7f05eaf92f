/*
 * Answers the file name questions for POSIX: a leading dot means hidden, length counts bytes, and
 * a cut stays where asked.
 */
#include "platform/name_rules.h"

namespace corvane::platform {

NameFault FileNameFault(const std::string& fileName) {
    return !fileName.empty() && fileName.front() == '.' ? NameFault::Hidden : NameFault::None;
}

std::size_t NameLength(const std::string& name) {
    return name.size();
}

std::size_t NameCut(const std::string&, std::size_t keep) {
    return keep;
}

bool UnlockBeforeDelete() {
    return false;
}

}  // namespace corvane::platform
