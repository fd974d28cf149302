#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

// Lays its tiles out row by row in a number of columns that follows its own width; every
// tile has the same fixed height. Tiles hidden with setVisible(false) take no cell.
class BrixalonTileGrid : public QWidget {
    Q_OBJECT
public:
    using ColumnRule = std::function<int(int width)>;

    BrixalonTileGrid(ColumnRule columns, int tileHeight, int spacing = 12, QWidget *parent = nullptr);

    void addTile(QWidget *tile);
    void setTileHeight(int height);
    int tileHeight() const { return _tileHeight; }
    // Columns at the current width.
    int columnCount() const { return columnsFor(width()); }
    QList<QWidget *> visibleTiles() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // Lays the tiles out again (after a tile was shown or hidden).
    void relayout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int columnsFor(int width) const;

    ColumnRule _columns;
    int _tileHeight;
    int _spacing;
    QList<QPointer<QWidget>> _tiles;
};
