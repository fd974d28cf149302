/*
 * Paints a rounded tile behind an icon and builds a card whose header row holds that tile, the
 * title texts and an optional trailing widget above the content. Everything is laid out once in
 * the constructors, and only the tile does its own painting.
 */
#include "ui/widgets/section_card.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/text_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

BrixalonIconTile::BrixalonIconTile(BrixalonEnterpriseIcon *icon, int edge, QColor fill, std::optional<QColor> border,
                                   QWidget *parent)
    : QWidget(parent), _fill(std::move(fill)), _border(std::move(border))
{
    setFixedSize(edge, edge);
    setBrixalonIconThemeColor(this, brixalonTheme().colors.primary);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(icon, 0, 0, Qt::AlignCenter);
}

void BrixalonIconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = brixalonTheme().metrics.radius;
    p.setBrush(_fill);
    if (_border) {
        p.setPen(QPen(*_border, 1));
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the stroke inside the
        // widget: on a 34 px tile the path runs from 0.5 to 33.5.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    } else {
        // Without this the painter's default pen would outline the tile.
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
}

SectionCard::SectionCard(const QString &title, BrixalonEnterpriseIcon *icon, QWidget *child, std::optional<QString> subtitle,
                         QWidget *trailing, int padding, QWidget *parent)
    : BrixalonCard(parent),
      _title(makeTextLabel(title, {brixalonTheme().text.titleMedium.pixelSize, 700}, TextTone::normal, {}, this))
{
    const auto &theme = brixalonTheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    QColor tileFill = theme.colors.primaryContainer;
    tileFill.setAlphaF(0.65);
    header->addWidget(new BrixalonIconTile(icon, 34, tileFill, std::nullopt, this), 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(_title);
    // The label exists only when a subtitle is passed; an empty string still creates one.
    if (subtitle) {
        _subtitle = makeTextLabel(*subtitle, theme.text.bodySmall, TextTone::muted, {}, this);
        texts->addWidget(_subtitle);
    }
    header->addLayout(texts, 1);
    if (trailing) {
        // Adds 8 - 10 = -2 px to the row's normal spacing, to bring the gap before the trailing
        // widget down to 8.
        header->addSpacing(8 - header->spacing());
        header->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);
    // Without a child the card is just its header; otherwise the child takes the remaining height.
    if (child)
        column->addWidget(child, 1);
}
