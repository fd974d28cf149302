#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>

#include <functional>
#include <vector>

// A vertical list of rows with 1-px dividers between them that builds a row's widget only
// when the row scrolls into view, and keeps it until the row is refreshed or removed. Rows
// take the list's width and the height their widget asks for at that width; a row not yet
// built counts as high as the first one built. Changing rows keeps the scroll place.
class LazyRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(int index)>;

    explicit LazyRowList(Builder build, QWidget *parent = nullptr);
    ~LazyRowList() override;

    int count() const { return int(_rows.size()); }
    // `count` rows; every built one is dropped and the visible ones are built again.
    void resetRows(int count);
    // Row `index` is built again (at once when it is in view).
    void refreshRow(int index);
    // A row at `index` (the end when `index` is count()), built when it comes into view.
    void insertRow(int index);
    void removeRow(int index);

    // The row's widget when it is built, else nullptr.
    QWidget *builtRow(int index) const;
    // The index of the row whose widget is or holds `widget`; -1 when none.
    int indexOf(const QWidget *widget) const;
    void forEachBuiltRow(const std::function<void(int index, QWidget *row)> &visit) const;
    // Scrolls as little as needed to show row `index` whole (its top when it is taller than the view).
    void ensureRowVisible(int index);

    // Shown in place of the rows when there is none (owned by the list).
    void setPlaceholder(QWidget *placeholder);
    void setDividerColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row {
        QPointer<QWidget> widget;
        int height = -1; // measured at _measuredWidth; -1 while not built
    };

    void _scheduleLayout();
    void _layoutRows();
    void _build(int index);
    void _drop(Row &row);
    int _measure(QWidget *widget) const;
    int _heightOf(const Row &row) const;
    // The top of each row and, last, the total height.
    std::vector<int> _offsets() const;

    Builder _builder;
    std::vector<Row> _rows;
    std::vector<int> _tops; // of the last layout, for painting the dividers
    int _estimate = 0;
    int _measuredWidth = -1;
    bool _layingOut = false;
    bool _layoutQueued = false;
    QPointer<QWidget> _placeholder;
    QColor _dividerColor;
};
