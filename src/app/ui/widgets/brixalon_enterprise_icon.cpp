/*
 * Turns an icon kind into a glyph of the bundled icon font and draws it as a vector path. One
 * table gives the code point and label, and one routine does the glyph drawing for pixmaps, cached
 * QIcons and the icon widget alike. The font is registered on first use, so a QGuiApplication must
 * exist before anything is drawn. The widget settles its colour at each paint, from its own
 * colour, a property on an ancestor or the theme.
 */
#include "ui/widgets/brixalon_enterprise_icon.h"

#include "ui/theme/brixalon_theme.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <utility>
#include <cmath>

namespace {

// One row of the table below: the code point in the icon font and the UTF-8 label. Rows are found
// by position alone, so a new kind needs its row at the same place as its enumerator.
struct IconEntry {
    char32_t glyph;
    const char *label;
};

// Indexed by BrixalonIconKind.
constexpr std::array<IconEntry, kBrixalonIconKindCount> kIcons{{
    {0xE083, "Terminal"},    {0xE13E, "Cotizaciones"},  {0xE0DE, "Clientes"},   {0xE011, "Productos"},
    {0xE041, "Recaudacion"}, {0xE108, "Ruta"},          {0xE050, "Agenda"},     {0xE0A6, "Ajustes"},
    {0xE304, "En linea"},    {0xE271, "Sin conexion"},  {0xE019, "Pendiente"},  {0xE219, "Subir"},
    {0xE076, "Filtro"},      {0xE0C5, "Factura"},       {0xE020, "Efectivo"},   {0xE094, "Vencido"},
    {0xE053, "Advertencia"}, {0xE1C1, "Completado"},    {0xE15D, "Inventario"}, {0xE05E, "Disponibilidad"},
    {0xE30E, "Precio"},      {0xE28F, "Escaner"},       {0xE308, "Conexion"},   {0xE0A5, "Listado"},
    {0xE0BE, "Supervisor"},  {0xE00A, "Sincronizar"},   {0xE09A, "Guardar"},    {0xE03A, "Descargar"},
    {0xE03D, "Eliminar"},    {0xE022, "Cerrar sesion"}, {0xE058, "Agregar"},    {0xE038, "Editar"},
    {0xE03E, "Cerrar"},      {0xE00D, "Buscar"},        {0xE066, "Abrir"},      {0xE1E9, "Ver"},
    {0xE045, "Camara"},      {0xE1C0, "Abrir"},         {0xE1B1, "Ubicacion"},  {0xE217, "Telefono"},
    {0xE153, "Bloquear"},    {0xE005, "Ingresar"},      {0xE09B, "Iniciar"},    {0xE205, "Detener"},
    {0xE001, "Usuario"},     {0xE080, "Base de datos"}, {0xE091, "Servidor"},   {0xE02D, "Historial"},
    {0xE067, "Anterior"},    {0xE066, "Siguiente"},
}};

// Guards the table index, since an enum class variable can hold a number outside its enumerators
// after a cast. Such a value, for example 50 or -1, gets the `history` row instead of reading past
// the array.
const IconEntry &entryFor(BrixalonIconKind kind)
{
    const auto index = static_cast<int>(kind);
    if (index < 0 || index >= kBrixalonIconKindCount)
        return kIcons[static_cast<int>(BrixalonIconKind::history)];
    return kIcons[index];
}

// Key of the dynamic property that carries an inherited icon colour; setBrixalonIconThemeColor
// writes it and effectiveColor reads it, so both must use this one name.
const char *kIconColorProperty = "brixIconThemeColor";

// Glyphs are laid out at this pixel size and scaled, so fractional sizes stay exact.
constexpr int kLayoutPixelSize = 256;

// Fills the outline of the glyph instead of drawing text, so it can be centred on its real bounds
// and not on the font's baseline and advance. The painter's state is restored at the end, so
// callers can go on drawing.
void paintGlyph(QPainter &p, const QRectF &square, BrixalonIconKind kind, qreal glyphSize, const QColor &color)
{
    QFont font(brixalonIconFontFamily());
    font.setPixelSize(kLayoutPixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Without font merging, a code point the icon font lacks is not silently taken from another
    // font.
    font.setStyleStrategy(QFont::NoFontMerging);
    QPainterPath path;
    path.addText(0, 0, font, QString::fromUcs4(&entryFor(kind).glyph, 1));
    const QRectF bounds = path.boundingRect();
    // A glyph without an outline draws nothing; leaving here also keeps a zero extent out of the
    // scaling below.
    if (bounds.isEmpty())
        return;
    // Drawn at glyphSize, centred on its outline; shrunk only if it would overflow the square.
    qreal s = glyphSize / kLayoutPixelSize;
    // With glyphSize 24 the scale is 24 / 256 = 0.09375. An outline 300 units wide would then take
    // 28.125, so the scale is cut by 24 / 28.125 to 0.08 and the glyph is exactly 24 wide. An
    // outline of 200 units takes 18.75 and keeps its scale.
    const qreal extent = std::max(bounds.width(), bounds.height()) * s;
    if (extent > glyphSize)
        s *= glyphSize / extent;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The painter applies these to the path in reverse order: the outline's centre moves to the
    // origin, is scaled there, and then moves to the centre of the square. Another order would
    // scale the offset too and push the glyph off centre.
    p.translate(square.center());
    p.scale(s, s);
    p.translate(-bounds.center());
    p.fillPath(path, color);
    p.restore();
}

} // namespace

char32_t brixalonIconGlyph(BrixalonIconKind kind) { return entryFor(kind).glyph; }

QString brixalonIconLabel(BrixalonIconKind kind) { return QString::fromUtf8(entryFor(kind).label); }

QString brixalonIconFontFamily()
{
    // The static local runs the loader once, and later calls return the stored name. A failed load
    // gives an empty family list; the fixed name is then kept for the rest of the run, with a
    // single warning.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/SAP-icons.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qWarning("icon font could not be loaded");
            return QStringLiteral("SAP-icons");
        }
        return families.first();
    }();
    return family;
}

QPixmap brixalonIconPixmap(BrixalonIconKind kind, qreal size, const QColor &color, qreal devicePixelRatio)
{
    // Rounded up so a fractional size is not cut at the edge: 18 at ratio 1.25 needs 22.5 and gets
    // 23 device pixels. The floor of 1 keeps the pixmap valid for a size of zero.
    const int edge = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QPixmap pixmap(edge, edge);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&pixmap);
    paintGlyph(p, QRectF(0, 0, size, size), kind, size, color);
    return pixmap;
}

void paintIconTile(QPainter &painter, const QRectF &tile, qreal radius, BrixalonIconKind kind, qreal iconSize,
                   const QColor &color, qreal devicePixelRatio)
{
    painter.save();
    QColor tint = color;
    tint.setAlphaF(0.10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(tile, radius, radius);
    // The inset comes from the width and serves both axes, so the tile is expected to be square: a
    // 40 wide tile with a 24 icon leaves 8 on the left and at the top.
    const qreal inset = (tile.width() - iconSize) / 2;
    painter.drawPixmap(QPointF(tile.left() + inset, tile.top() + inset),
                       brixalonIconPixmap(kind, iconSize, color, devicePixelRatio));
    painter.restore();
}

namespace {
// Each look of an icon is drawn once: the rows of a list ask for the same icons again and
// again. Emptied while the application object still exists.
QHash<QString, QIcon> &drawnIcons()
{
    static QHash<QString, QIcon> icons;
    // This second static registers the cleanup once, on the first call. The routine runs while the
    // QCoreApplication is being destroyed; pixmaps left in the static hash would otherwise outlive
    // it.
    static const bool emptiedAtExit = [] {
        qAddPostRoutine([] { icons.clear(); });
        return true;
    }();
    Q_UNUSED(emptiedAtExit);
    return icons;
}
} // namespace

QIcon brixalonIcon(BrixalonIconKind kind, int size, const QColor &color, int trailingGap)
{
    QColor disabled = brixalonTheme().colors.onSurface;
    disabled.setAlphaF(0.38);
    QHash<QString, QIcon> &drawn = drawnIcons();
    // Everything that changes the picture is in the key, the disabled colour included, so a change
    // of theme colour leads to a new entry and not to an icon with the old one.
    const QString key =
        QStringLiteral("%1/%2/%3/%4/%5").arg(int(kind)).arg(size).arg(color.rgba()).arg(trailingGap).arg(disabled.rgba());
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    QIcon icon;
    // Four pixmaps are made, normal and disabled at ratios 1 and 2. With size 18 and a gap of 6
    // the canvases are 24 x 18 and 48 x 36 pixels, and the glyph stays in the left 18 x 18 square.
    for (qreal dpr : {1.0, 2.0}) {
        for (const auto &[mode, glyphColor] : {std::pair{QIcon::Normal, color}, std::pair{QIcon::Disabled, disabled}}) {
            QPixmap canvas(QSize(size + trailingGap, size) * dpr);
            canvas.setDevicePixelRatio(dpr);
            canvas.fill(Qt::transparent);
            QPainter p(&canvas);
            paintGlyph(p, QRectF(0, 0, size, size), kind, size, glyphColor);
            // Painting has to end before the pixmap is handed to the icon, which shares its data.
            p.end();
            icon.addPixmap(canvas, mode);
        }
    }
    drawn.insert(key, icon);
    return icon;
}

void setBrixalonIconThemeColor(QWidget *scope, const QColor &color)
{
    scope->setProperty(kIconColorProperty, color);
    scope->update();
}

BrixalonEnterpriseIcon::BrixalonEnterpriseIcon(BrixalonIconKind kind, qreal size, std::optional<QColor> color,
                                               std::optional<QColor> background, QWidget *parent)
    : QWidget(parent), _kind(kind), _size(size), _color(std::move(color)), _background(std::move(background))
{
    const int edge = static_cast<int>(std::ceil(size));
    setFixedSize(edge, edge);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(_background ? QString() : brixalonIconLabel(kind));
}

// Walks up from the parent and stops at the first widget that has the property, so the nearest
// scope wins over outer ones. The lookup runs at each paint, which is why setting the colour on a
// scope needs no pass over its icons.
QColor BrixalonEnterpriseIcon::effectiveColor() const
{
    if (_color)
        return *_color;
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        const QVariant v = w->property(kIconColorProperty);
        if (v.isValid())
            return v.value<QColor>();
    }
    return brixalonTheme().colors.primary;
}

qreal BrixalonEnterpriseIcon::glyphSize() const { return _background ? _size * 0.72 : _size; }

QSize BrixalonEnterpriseIcon::sizeHint() const
{
    // Same rounding as the fixed size set in the constructor, so a size of 22.5 gives 23 in both.
    const int edge = static_cast<int>(std::ceil(_size));
    return {edge, edge};
}

void BrixalonEnterpriseIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, _size, _size);
    if (_background) {
        p.setPen(Qt::NoPen);
        p.setBrush(*_background);
        p.drawRoundedRect(square, 6, 6);
    }
    paintGlyph(p, square, _kind, glyphSize(), effectiveColor());
}
