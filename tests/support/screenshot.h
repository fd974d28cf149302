#pragma once

#include <QString>

class QWidget;

namespace brixtest {

// Grabs `widget` to "<build>/screenshots/<name>.png" for visual review and returns the path.
QString grabToPng(QWidget *widget, const QString &name);

} // namespace brixtest
