#pragma once

#include <QFont>
#include <QString>

// `text` wrapped into at most `lines` lines of `width` px, the last one cut with an ellipsis.
QString elideToLines(const QString &text, const QFont &font, int width, int lines);

// `text` with its blanks made non-breaking: a wrapping line keeps it in one piece (a money
// amount's symbol and figure).
QString keepTogether(QString text);
