/*
 * Places items line by line with one routine for both measuring and placing. heightForWidth runs
 * arrange without applying it and setGeometry runs it with applying, so the reported height fits
 * the lines for the same width.
 */
#include "ui/widgets/flow_row.h"

#include <QWidget>

FlowRow::FlowRow(QWidget *parent, int spacing) : QLayout(parent), _gap(spacing) { setContentsMargins(0, 0, 0, 0); }

FlowRow::~FlowRow()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowRow::addItem(QLayoutItem *item) { _items.append(item); }

QLayoutItem *FlowRow::takeAt(int index) { return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr; }

void FlowRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize FlowRow::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

int FlowRow::arrange(const QRect &rect, bool apply) const
{
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem *item : _items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize hint = item->sizeHint();
        // QRect::right() is x + width - 1, hence the + 1. In a width of 100 with a gap of 10, a
        // second 50 px item would end at 110 and wraps. The first item of a line stays, however
        // wide.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + _gap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _gap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}
