#pragma once

#include <QMargins>
#include <QWidget>

class BrixalonAppBar;
class QScrollArea;
class QVBoxLayout;

struct ScrolledColumn {
    QScrollArea *scroll;
    // The centred column inside the scroll area; give it its own layout.
    QWidget *column;
};

// Adds to `page` (stretching) a scroll area without frame or horizontal scrolling that holds
// one column, centred, at most `maxWidth` wide, `margins` from the scroll area's edges. `bar`
// (when given) draws its scrolled-under shadow while the content is scrolled.
ScrolledColumn addScrolledColumn(QVBoxLayout *page, BrixalonAppBar *bar, const QMargins &margins, int maxWidth = QWIDGETSIZE_MAX);

// A frameless, transparent scroll area that scrolls `content` vertically only (the body of a
// sheet, drawn on the sheet's own surface).
QScrollArea *makePlainScrollArea(QWidget *content, QWidget *parent);
