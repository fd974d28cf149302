/*
 * Builds a bare QFrame fixed at one pixel; the tone travels only as a property string.
 */
#include "ui/widgets/divider_line.h"

#include <QFrame>

QFrame *makeDivider(QWidget *parent, DividerTone tone)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setProperty("brixDivider", tone == DividerTone::outline ? QStringLiteral("outline") : QStringLiteral("divider"));
    return line;
}
