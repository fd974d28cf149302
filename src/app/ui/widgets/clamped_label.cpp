/*
 * Cuts from the stored full text on every resize, so widening the label brings back words that a
 * narrower width had cut off.
 */
#include "ui/widgets/clamped_label.h"

#include "ui/widgets/text_elide.h"

#include <algorithm>

ClampedLabel::ClampedLabel(const QString &text, int lines, QWidget *parent) : QLabel(parent), _full(text), _lines(lines)
{
    setTextFormat(Qt::PlainText);
    setAccessibleName(text);
    setToolTip(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setWordWrap(true);
    QLabel::setText(text);
}

QSize ClampedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ClampedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Widths below 40 px count as 40, so a label 10 px wide is cut as if it had 40.
    const QString shown = elideToLines(_full, font(), std::max(40, width()), _lines);
    if (shown != text())
        QLabel::setText(shown);
}
