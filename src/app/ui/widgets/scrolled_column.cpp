/*
 * Builds vertically scrolling areas for screens: one with a centred column of limited width for a
 * page, and a plain one around content supplied by the caller.
 */
#include "ui/widgets/scrolled_column.h"

#include "ui/widgets/brixalon_app_bar.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

ScrolledColumn addScrolledColumn(QVBoxLayout *page, BrixalonAppBar *bar, const QMargins &margins, int maxWidth)
{
    auto *scroll = new QScrollArea(page->parentWidget());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so anything whose minimum width is larger is cut
    // off with no bar to reach it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->addWidget(scroll, 1);
    if (bar)
        QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, bar,
                         [bar](int value) { bar->setScrolledUnder(value > 0); });

    auto *canvas = new QWidget;
    // The scroll area takes ownership of the canvas, which is why it is created without a parent.
    scroll->setWidget(canvas);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(margins);
    auto *column = new QWidget(canvas);
    column->setMaximumWidth(maxWidth);
    // The column takes the width first, up to its maximum, and the two stretches share the rest:
    // 1000 px with a maximum of 600 leaves 200 on each side.
    centre->addStretch(0);
    centre->addWidget(column, 1, Qt::AlignTop);
    centre->addStretch(0);
    return {scroll, column};
}

QScrollArea *makePlainScrollArea(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}
