/*
 * Converts between yyyy-mm-dd text and calendar days, and supplies the reference day for the
 * modules.
 */
#include "days.h"

#include <cstdio>

namespace standin::days {

namespace chr = std::chrono;

std::optional<chr::sys_days> parse(const std::string &text)
{
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d) != 3)
        return std::nullopt;
    const chr::year_month_day ymd{chr::year{y}, chr::month{m}, chr::day{d}};
    // The scan accepts 2024-02-30 as three numbers; ok() rejects it because February has no such
    // day.
    if (!ymd.ok())
        return std::nullopt;
    return chr::sys_days(ymd);
}

std::string text(chr::sys_days day)
{
    const chr::year_month_day ymd(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return buf;
}

chr::sys_days todayOr(const std::string &fixed)
{
    if (const auto day = parse(fixed))
        return *day;
    // Flooring drops the time of day, leaving midnight UTC.
    return chr::floor<chr::days>(chr::system_clock::now());
}

} // namespace standin::days
