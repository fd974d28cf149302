#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;
class QRectF;

#include <optional>

// The icons of the application: the 48 kinds numbered 0..47, then the chevrons.
enum class BrixalonIconKind {
    terminal,
    quotes,
    customers,
    products,
    collections,
    route,
    calendar,
    settings,
    online,
    offline,
    pending,
    upload,
    filter,
    invoice,
    cash,
    overdue,
    warning,
    success,
    warehouse,
    availability,
    price,
    scan,
    connection,
    list,
    supervisor,
    sync,
    save,
    download,
    delete_,
    logout,
    add,
    edit,
    close,
    search,
    next,
    show,
    camera,
    open,
    location,
    phone,
    lock,
    login,
    start,
    stop,
    user,
    database,
    world,
    history,
    chevronLeft,
    chevronRight,
};

inline constexpr int kBrixalonIconKindCount = 50;

// The code point of `kind` in the icon font; unknown values give the `history` glyph.
char32_t brixalonIconGlyph(BrixalonIconKind kind);
// The Spanish label of `kind`, announced by screen readers.
QString brixalonIconLabel(BrixalonIconKind kind);
// The family the icon font registered under (loads the font on first use).
QString brixalonIconFontFamily();

// Draws the glyph of `kind` at `size` logical pixels into a transparent pixmap.
QPixmap brixalonIconPixmap(BrixalonIconKind kind, qreal size, const QColor &color, qreal devicePixelRatio = 1.0);
// The glyph of `kind` at `iconSize`, in `color`, centred on a rounded `tile` of that colour at 10 %.
void paintIconTile(QPainter &painter, const QRectF &tile, qreal radius, BrixalonIconKind kind, qreal iconSize,
                   const QColor &color, qreal devicePixelRatio);
// A QIcon for buttons: `color` normally, the disabled text colour when disabled. A
// `trailingGap` widens the pixmaps with empty space on the right (the gap to a label).
QIcon brixalonIcon(BrixalonIconKind kind, int size, const QColor &color, int trailingGap = 0);

// Sets the icon colour of the views below `scope` (for icons without a colour of their own).
void setBrixalonIconThemeColor(QWidget *scope, const QColor &color);

// One glyph of the icon font in a `size` x `size` square, optionally on a rounded tile.
// Without `background` the kind's label is the accessible name; a tile has none.
class BrixalonEnterpriseIcon : public QWidget {
    Q_OBJECT
public:
    explicit BrixalonEnterpriseIcon(BrixalonIconKind kind, qreal size = 24, std::optional<QColor> color = std::nullopt,
                                    std::optional<QColor> background = std::nullopt, QWidget *parent = nullptr);

    BrixalonIconKind kind() const { return _kind; }
    qreal iconSize() const { return _size; }
    std::optional<QColor> color() const { return _color; }
    std::optional<QColor> background() const { return _background; }

    // The colour the glyph is drawn in: own colour, else the surrounding icon colour,
    // else the theme's primary colour.
    QColor effectiveColor() const;
    // The pixel size the glyph is drawn at (72 % of the size on a tile).
    qreal glyphSize() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BrixalonIconKind _kind;
    qreal _size;
    std::optional<QColor> _color;
    std::optional<QColor> _background;
};
