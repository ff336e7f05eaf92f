#pragma once
// Inside the platform library: the escapes of mount-table fields, undone for both tables.
#include <string>
#include <string_view>

namespace corvane::platform {

// Mount-table fields escape blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(std::string_view s);

}  // namespace corvane::platform
