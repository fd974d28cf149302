/*
 * Keeps one record per row and creates its widget through the builder once a layout finds the row
 * in view. Row changes, resizes and scrolling lead to _layoutRows, which builds what is missing,
 * sets the scroll range and places or hides the widgets. A built row that changes its own size is
 * noticed by the event filter, which queues a layout. Offsets are in content coordinates; a
 * widget's position is its offset less the scroll value.
 */
#include "ui/widgets/lazy_row_list.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

LazyRowList::LazyRowList(Builder build, QWidget *parent) : QAbstractScrollArea(parent), _builder(std::move(build))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    _dividerColor = palette().color(QPalette::Mid);
}

LazyRowList::~LazyRowList() = default;

void LazyRowList::setPlaceholder(QWidget *placeholder)
{
    if (_placeholder)
        _placeholder->deleteLater();
    _placeholder = placeholder;
    if (placeholder) {
        placeholder->setParent(viewport());
        placeholder->hide();
    }
    _layoutRows();
}

void LazyRowList::setDividerColor(const QColor &color)
{
    _dividerColor = color;
    viewport()->update();
}

QSize LazyRowList::sizeHint() const { return {400, 300}; }

QSize LazyRowList::minimumSizeHint() const { return {120, 48}; }

void LazyRowList::_drop(Row &row)
{
    if (QWidget *widget = row.widget) {
        widget->removeEventFilter(this);
        widget->hide();
        widget->setParent(nullptr);
        // Deletion is deferred because the call may come from a control inside this row, whose
        // handler is still running.
        widget->deleteLater();
    }
    row.widget = nullptr;
    row.height = -1;
}

void LazyRowList::resetRows(int count)
{
    for (Row &row : _rows)
        _drop(row);
    _rows.assign(size_t(std::max(0, count)), Row{});
    _layoutRows();
}

void LazyRowList::refreshRow(int index)
{
    if (index < 0 || index >= count() || !_rows[size_t(index)].widget)
        return;
    // The control that had the focus in the row gets it back in the new one.
    QWidget *old = _rows[size_t(index)].widget;
    QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = focused && (focused == old || old->isAncestorOf(focused));
    // Read before the drop; the new row's control is found by this name, so one without an object
    // name does not get the focus back.
    const QString focusName = hadFocus ? focused->objectName() : QString();
    _drop(_rows[size_t(index)]);
    _layoutRows();
    if (!hadFocus)
        return;
    // Still null when the row is out of view, as the layout builds only visible rows.
    QWidget *row = _rows[size_t(index)].widget;
    QWidget *again = row && !focusName.isEmpty() ? row->findChild<QWidget *>(focusName) : nullptr;
    if (again && again->isEnabled() && again->isVisibleTo(this))
        again->setFocus(Qt::OtherFocusReason);
}

void LazyRowList::insertRow(int index)
{
    index = std::clamp(index, 0, count());
    _rows.insert(_rows.begin() + index, Row{});
    _layoutRows();
}

void LazyRowList::removeRow(int index)
{
    if (index < 0 || index >= count())
        return;
    _drop(_rows[size_t(index)]);
    _rows.erase(_rows.begin() + index);
    _layoutRows();
}

QWidget *LazyRowList::builtRow(int index) const
{
    return index >= 0 && index < count() ? _rows[size_t(index)].widget.data() : nullptr;
}

int LazyRowList::indexOf(const QWidget *widget) const
{
    // Climbs to the direct child of the viewport, the level where row widgets live. The
    // placeholder sits there too, but matches no row and gives -1.
    while (widget && widget->parentWidget() != viewport())
        widget = widget->parentWidget();
    if (!widget)
        return -1;
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].widget == widget)
            return int(i);
    return -1;
}

void LazyRowList::forEachBuiltRow(const std::function<void(int, QWidget *)> &visit) const
{
    for (size_t i = 0; i < _rows.size(); ++i)
        if (QWidget *row = _rows[i].widget)
            visit(int(i), row);
}

void LazyRowList::ensureRowVisible(int index)
{
    if (index < 0 || index >= count())
        return;
    const std::vector<int> tops = _offsets();
    const int top = tops[size_t(index)];
    const int bottom = top + _heightOf(_rows[size_t(index)]);
    QScrollBar *bar = verticalScrollBar();
    const int view = viewport()->height();
    // With a view of 300 at scroll 0, a row from 400 to 450 scrolls to 150, showing its bottom
    // edge. A row from 400 to 800 scrolls to min(400, 500) = 400, its top.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + view)
        bar->setValue(std::min(top, bottom - view));
}

int LazyRowList::_measure(QWidget *widget) const
{
    const int width = viewport()->width();
    int height = 0;
    if (width > 0 && widget->hasHeightForWidth())
        height = widget->heightForWidth(width);
    if (height <= 0)
        height = widget->sizeHint().height();
    // At least 1, since _heightOf takes a height of 0 or less as not measured.
    return std::max({height, widget->minimumHeight(), 1});
}

int LazyRowList::_heightOf(const Row &row) const
{
    if (row.widget && row.height > 0)
        return row.height;
    // Before any row has been measured, 48 px stands in for the height.
    return _estimate > 0 ? _estimate : 48;
}

std::vector<int> LazyRowList::_offsets() const
{
    std::vector<int> tops(_rows.size() + 1, 0);
    // Each row but the last adds 1 px for its divider: three rows of 48 give 0, 49, 98 and a total
    // of 146.
    for (size_t i = 0; i < _rows.size(); ++i)
        tops[i + 1] = tops[i] + _heightOf(_rows[i]) + (i + 1 < _rows.size() ? 1 : 0);
    return tops;
}

void LazyRowList::_build(int index)
{
    Row &row = _rows[size_t(index)];
    QWidget *widget = _builder ? _builder(index) : nullptr;
    // An empty widget stands in when the builder gives none, so the row counts as built and is not
    // requested again on each layout.
    if (!widget)
        widget = new QWidget;
    widget->setParent(viewport());
    // Style sheet fonts and padding must be applied before measuring, or the height would be that
    // of the unstyled widget.
    widget->ensurePolished();
    row.widget = widget;
    row.height = _measure(widget);
    if (_estimate <= 0)
        _estimate = row.height;
    widget->installEventFilter(this);
}

void LazyRowList::_scheduleLayout()
{
    // Several rows changing size before the event loop returns share one layout.
    if (_layoutQueued)
        return;
    _layoutQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _layoutQueued = false;
            _layoutRows();
        },
        Qt::QueuedConnection);
}

void LazyRowList::_layoutRows()
{
    // Changing the scroll range or value below can call scrollContentsBy and so re-enter; the
    // nested call returns here and the running loop reads the scroll value afresh.
    if (_layingOut)
        return;
    _layingOut = true;
    const int width = viewport()->width();
    const int view = viewport()->height();
    if (width != _measuredWidth) {
        _measuredWidth = width;
        // The estimate belongs to the old width, so it is taken again from the first built row.
        // With none built it stays 0 until _build sets it.
        _estimate = 0;
        for (Row &row : _rows)
            if (row.widget) {
                row.height = _measure(row.widget);
                if (_estimate <= 0)
                    _estimate = row.height;
            }
    }

    if (_placeholder) {
        _placeholder->setGeometry(viewport()->rect());
        _placeholder->setVisible(_rows.empty());
    }

    QScrollBar *bar = verticalScrollBar();
    std::vector<int> tops;
    // Building the rows in view makes them their real height: until nothing more is built.
    for (int pass = 0; pass < 16; ++pass) {
        // In a view of 480 at scroll 0 with many rows really 24 px high, the first pass assumes 48
        // and builds 10. The second uses 24 and builds 10 more, and the third finds nothing to
        // build.
        tops = _offsets();
        bar->setRange(0, std::max(0, tops.back() - view));
        bar->setPageStep(std::max(1, view));
        const int from = bar->value();
        const int to = from + view;
        bool built = false;
        // Finds the first row starting below the scroll value; the one before it holds that
        // position. With tops 0, 49, 98 and a value of 60 this gives row 2, so building starts at
        // row 1. The total at the end is left out of the search.
        const auto first = std::upper_bound(tops.begin(), tops.end() - 1, from);
        for (size_t i = size_t(std::max<std::ptrdiff_t>(0, first - tops.begin() - 1)); i < _rows.size() && tops[i] < to; ++i) {
            if (!_rows[i].widget) {
                _build(int(i));
                built = true;
            }
        }
        if (!built)
            break;
    }

    // Rows in view, and a view's height around it, are placed; the others wait hidden (but
    // the one holding the focus, which stays where it is).
    const int from = bar->value();
    const int to = from + view;
    QWidget *focused = QApplication::focusWidget();
    for (size_t i = 0; i < _rows.size(); ++i) {
        QWidget *widget = _rows[i].widget;
        if (!widget)
            continue;
        const int top = tops[i];
        const int height = _heightOf(_rows[i]);
        const bool near = top + height > from - view && top < to + view;
        // Hiding a row would take the keyboard focus away from the control inside it.
        if (near || (focused && widget->isAncestorOf(focused))) {
            widget->setGeometry(0, top - from, width, height);
            if (widget->isHidden())
                widget->show();
        } else if (!widget->isHidden()) {
            widget->hide();
        }
    }
    _tops = std::move(tops);
    viewport()->update();
    _layingOut = false;
}

void LazyRowList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    _layoutRows();
}

// Scrolling may bring unbuilt rows into view, so it runs a full layout instead of only shifting
// the viewport's contents.
void LazyRowList::scrollContentsBy(int, int) { _layoutRows(); }

bool LazyRowList::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        QPainter painter(viewport());
        const int from = verticalScrollBar()->value();
        const int height = viewport()->height();
        // A divider is the pixel under every row but the last.
        for (size_t i = 1; i + 1 < _tops.size(); ++i) {
            const int y = _tops[i] - 1 - from;
            if (y >= height)
                break;
            if (y >= 0)
                painter.fillRect(0, y, viewport()->width(), 1, _dividerColor);
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool LazyRowList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        for (Row &row : _rows)
            if (row.widget == watched) {
                const int measured = _measure(row.widget);
                // Only a real change of height leads to a layout; it is queued, so the row handles
                // its own layout request first.
                if (measured != row.height) {
                    row.height = measured;
                    _scheduleLayout();
                }
                break;
            }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}
