/*
 * Arranges child widgets in equal columns, with the column count asked of a caller-supplied rule
 * for the current width. Adding a tile, changing the tile height and resizing all lead to
 * `relayout`, which positions the tiles directly without a Qt layout. The height reported to the
 * parent comes from the same tile list and column rule, so the two agree.
 */
#include "ui/widgets/brixalon_tile_grid.h"

#include <algorithm>

BrixalonTileGrid::BrixalonTileGrid(ColumnRule columns, int tileHeight, int spacing, QWidget *parent)
    : QWidget(parent), _columns(std::move(columns)), _tileHeight(tileHeight), _spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void BrixalonTileGrid::addTile(QWidget *tile)
{
    tile->setParent(this);
    _tiles.append(tile);
    // `setParent` hides a widget, so a tile added to a grid already on screen must be shown here;
    // otherwise it appears along with the grid.
    if (isVisible())
        tile->show();
    relayout();
}

void BrixalonTileGrid::setTileHeight(int height)
{
    if (height == _tileHeight)
        return;
    _tileHeight = height;
    relayout();
}

QList<QWidget *> BrixalonTileGrid::visibleTiles() const
{
    QList<QWidget *> out;
    // A tile not shown yet also reports `isHidden`, so the explicit flag is needed to tell it from
    // one hidden on purpose. Tiles deleted elsewhere have become null pointers and are skipped.
    for (const auto &tile : _tiles)
        if (tile && !(tile->isHidden() && tile->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            out.append(tile);
    return out;
}

// At least one column, as the callers divide by this number.
int BrixalonTileGrid::columnsFor(int width) const { return std::max(1, _columns(width)); }

int BrixalonTileGrid::heightForWidth(int width) const
{
    const int count = int(visibleTiles().size());
    if (count == 0)
        return 0;
    const int columns = columnsFor(width);
    // Rounds up: 7 tiles in 3 columns give 9 / 3 = 3 rows, and at 100 px with 12 px spacing a
    // height of 324.
    const int rows = (count + columns - 1) / columns;
    return rows * _tileHeight + (rows - 1) * _spacing;
}

QSize BrixalonTileGrid::sizeHint() const { return {width() > 0 ? width() : 640, heightForWidth(width() > 0 ? width() : 640)}; }

void BrixalonTileGrid::relayout()
{
    const QList<QWidget *> tiles = visibleTiles();
    const int columns = columnsFor(width());
    const qreal cell = (width() - (columns - 1) * _spacing) / qreal(columns);
    for (int i = 0; i < tiles.size(); ++i) {
        const int row = i / columns;
        const int col = i % columns;
        // Both edges are computed from the fractional cell and then truncated, so rounding errors
        // do not add up. At 500 px with 3 columns and 12 px spacing the tiles span 0-158, 170-329
        // and 341-500, ending flush with the grid.
        const int x = int(col * (cell + _spacing));
        const int right = int((col + 1) * cell + col * _spacing);
        tiles[i]->setGeometry(x, row * (_tileHeight + _spacing), right - x, _tileHeight);
    }
    // The row count may have changed, so the parent layout is told to ask for the height again.
    updateGeometry();
}

void BrixalonTileGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}
