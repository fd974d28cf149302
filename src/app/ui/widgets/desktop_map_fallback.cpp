/*
 * Builds a static view of two cards once, in the constructor, and turns clicks into links handed
 * to the URL launcher. The whole point list stays in _points for the route, while buildRow makes
 * widgets for the shown part only and _rows keeps them in display order. The two row accessors
 * find a row's parts by object name, which ties them to the names set in buildRow.
 */
#include "ui/widgets/desktop_map_fallback.h"

#include "services/device/map_links.h"
#include "services/device/url_launcher.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A label that elides its text on one line.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), _full(text)
    {
        // Ignored lets the layout make the label narrower than its text; otherwise a long label
        // would claim its full width and never be cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from _full and not from the shown text, so a wider label gets its lost characters
        // back.
        setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }

private:
    QString _full;
};

} // namespace

QString DesktopMapFallback::coordinateText(const BrixalonMapPoint &point)
{
    // QString::number does not follow the user's locale, so the decimal mark is a point and the
    // comma only separates the two values.
    return QString::number(point.latitude, 'f', 6) + QStringLiteral(", ") + QString::number(point.longitude, 'f', 6);
}

DesktopMapFallback::DesktopMapFallback(const QString &title, const QString &subtitle, QList<BrixalonMapPoint> points,
                                       QWidget *footer, QWidget *parent)
    : QWidget(parent), _points(std::move(points))
{
    const auto &theme = brixalonTheme();
    // Limits the rows, not the route: with 200 points the list shows 80, while _openRoute still
    // ends at the 200th.
    const qsizetype shown = std::min<qsizetype>(_points.size(), maxShownPoints);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto *content = new QWidget(this);
    // Keeps the cards readable on a wide window; the surplus width stays empty beside them.
    content->setMaximumWidth(860);
    outer->addWidget(content);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new BrixalonCard(content);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(12);
    headerRow->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::route, 28, std::nullopt, std::nullopt, header));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLabel = new QLabel(title, header);
    titleLabel->setFont(theme.fontFor({theme.text.titleLarge.pixelSize, 700}));
    titleLabel->setWordWrap(true);
    auto *subtitleLabel = new QLabel(subtitle, header);
    subtitleLabel->setFont(theme.fontFor(theme.text.bodyMedium));
    subtitleLabel->setWordWrap(true);
    setTextTone(subtitleLabel, TextTone::muted);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    headerRow->addLayout(texts, 1);
    _routeButton = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Abrir ruta"), BrixalonIconKind::route, header);
    // One point is enough, because _openRoute then opens that single place.
    _routeButton->setEnabled(shown > 0);
    connect(_routeButton, &QPushButton::clicked, this, [this] { _openRoute(); });
    headerRow->addWidget(_routeButton, 0, Qt::AlignVCenter);
    column->addWidget(header);

    auto *listCard = new BrixalonCard(content);
    auto *listLayout = new QVBoxLayout(listCard);
    if (shown == 0) {
        auto *empty = new QLabel(QStringLiteral("Sin coordenadas disponibles."), listCard);
        empty->setObjectName(QStringLiteral("mapEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        setTextTone(empty, TextTone::muted);
        listLayout->addWidget(empty);
    } else {
        listLayout->setContentsMargins(8, 8, 8, 8);
        auto *scroll = new QScrollArea(listCard);
        // The rows widget follows the scroll area's width, which gives the elided labels the width
        // they cut to.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *rows = new QWidget;
        auto *rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(0);
        for (qsizetype i = 0; i < shown; ++i) {
            if (i > 0)
                rowsLayout->addWidget(makeDivider(rows));
            QWidget *row = buildRow(_points[i], rows);
            _rows.append(row);
            rowsLayout->addWidget(row);
        }
        // Takes up the spare height, so a few rows stay together at the top of the card.
        rowsLayout->addStretch();
        scroll->setWidget(rows);
        listLayout->addWidget(scroll);
    }
    column->addWidget(listCard, 1);
    // Adding the footer to this layout makes it a child of the content widget, so it is deleted
    // along with the view.
    if (footer)
        column->addWidget(footer);
}

// The row is built from fixed parts: icon, label above coordinates, and open button. The names
// "coordinates" and "openPoint" must match those searched for by rowCoordinateTexts and
// clickRowOpen, which use the found child without a null check.
QWidget *DesktopMapFallback::buildRow(const BrixalonMapPoint &point, QWidget *parent)
{
    const auto &theme = brixalonTheme();
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(theme.metrics.listTilePaddingH, theme.metrics.listTilePaddingV, theme.metrics.listTilePaddingH - 8,
                               theme.metrics.listTilePaddingV);
    layout->setSpacing(12);
    auto *icon = new BrixalonEnterpriseIcon(BrixalonIconKind::location, 22, std::nullopt, std::nullopt, row);
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *label = new ElidedLabel(point.label, row);
    label->setFont(theme.fontFor(theme.text.bodyLarge));
    auto *coords = new QLabel(coordinateText(point), row);
    coords->setObjectName(QStringLiteral("coordinates"));
    coords->setFont(theme.fontFor(theme.text.bodyMedium));
    setTextTone(coords, TextTone::muted);
    texts->addWidget(label);
    texts->addWidget(coords);
    layout->addLayout(texts, 1);
    auto *open = makeBrixalonIconButton(BrixalonIconKind::open, QStringLiteral("Abrir"), row, theme.colors.primary, 20);
    open->setObjectName(QStringLiteral("openPoint"));
    open->setAccessibleName(QStringLiteral("Abrir ") + point.label);
    // The point is captured by value, so the handler does not depend on the reference passed to
    // buildRow.
    connect(open, &QToolButton::clicked, this, [this, point] { _openPoint(point); });
    layout->addWidget(open);
    return row;
}

QStringList DesktopMapFallback::rowCoordinateTexts() const
{
    QStringList texts;
    for (QWidget *row : _rows)
        texts.append(row->findChild<QLabel *>(QStringLiteral("coordinates"))->text());
    return texts;
}

// The index must be from 0 up to the number of shown rows less one. click() emits the same signal
// as a user's click, so the link goes through the handler connected in buildRow.
void DesktopMapFallback::clickRowOpen(int index)
{
    _rows.at(index)->findChild<QToolButton *>(QStringLiteral("openPoint"))->click();
}

// Only the ends of the list go into the link: for points A, B and C it asks for a route from A to
// C. An empty list opens nothing.
void DesktopMapFallback::_openRoute()
{
    if (_points.size() >= 2)
        UrlLauncher::current().openExternal(mapRouteLink(_points.first(), _points.last()));
    else if (_points.size() == 1)
        UrlLauncher::current().openExternal(mapPointLink(_points.first()));
}

void DesktopMapFallback::_openPoint(const BrixalonMapPoint &point) { UrlLauncher::current().openExternal(mapPointLink(point)); }
