#pragma once

#include <string>

// A customer's credit standing as the credit modules of the stand-in answer it.
namespace standin::credit {

// Days a debt may stay overdue before it blocks the customer's credit.
constexpr double kOverdueGraceDays = 15;

// The status that the figures give: "blocked" for debt overdue beyond the grace; otherwise an
// administrator's `set` "blocked", "cash" or "pending" holds; otherwise "cash" once the used
// credit exceeds the limit (`available` below zero); otherwise `good`.
inline std::string status(const std::string &set, double available, double overdue, double maxOverdueDays,
                          const std::string &good)
{
    if (overdue > 0.005 && maxOverdueDays > kOverdueGraceDays)
        return "blocked";
    if (set == "blocked" || set == "cash" || set == "pending")
        return set;
    if (available < -0.005)
        return "cash";
    return good;
}

} // namespace standin::credit
