#pragma once

#include <chrono>
#include <optional>
#include <string>

// Calendar days of the stand-in's modules, as the server writes dates ("yyyy-mm-dd").
namespace standin::days {

// The day a text starts with ("yyyy-mm-dd", what follows is ignored); none when it is no day.
std::optional<std::chrono::sys_days> parse(const std::string &text);
std::string text(std::chrono::sys_days day);
// The fixed day when `fixed` is one, else the current UTC day.
std::chrono::sys_days todayOr(const std::string &fixed);

} // namespace standin::days
