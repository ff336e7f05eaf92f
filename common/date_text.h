#pragma once
// A calendar moment as the program writes it for people: "2024-03-15 12:00:00".
#include <ctime>
#include <string>

namespace corvane::common {

std::string DateTimeText(const std::tm& tm);

}  // namespace corvane::common
