#pragma once
// The order of the list: recordings are joined in the order of their names, so recordings
// named by their start time are joined in time order.
#include <string>
#include <vector>

#include "engine/run_list.h"

namespace corvane::engine {

// Ordinal comparison of the bytes after folding a-z to upper case (nothing else is folded);
// a text that is a prefix of the other sorts first. Negative when `a` sorts first.
int CompareText(const std::string& a, const std::string& b);

// Sorts the entries by their name texts with CompareText, keeping the given order of equal
// names.
void SortByName(std::vector<ListEntry>& entries);

}  // namespace corvane::engine
