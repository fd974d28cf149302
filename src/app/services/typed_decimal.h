#pragma once

#include <QString>

#include <optional>

// Reads a typed amount: blanks are dropped; with both "," and "." the last one is the
// decimal mark and the other groups; one mark that occurs more than once groups; a single
// mark is the decimal mark. An optional leading sign; anything else, "nan", "inf" and
// values beyond double range give none.
std::optional<double> parseTypedDecimal(const QString &text);
