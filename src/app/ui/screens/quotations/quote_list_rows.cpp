/*
 * Builds the pieces of one quotation row: a tappable card with a wrapping title and a trailing
 * arrow, and a pill-shaped badge coloured by state. The card's constructor lays out a column of
 * texts and keeps it, so that addBelow and addLine append under the title in call order. The badge
 * picks its fill once, at construction, and paints it beneath QLabel's own text.
 */
#include "ui/screens/quotations/quote_list_rows.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace detail {

StateBadge::StateBadge(const QString &label, const QString &stateKey, QWidget *parent) : QLabel(parent), _fill(fillFor(stateKey))
{
    const auto &t = brixalonTheme();
    setObjectName(QStringLiteral("stateBadge"));
    setTextFormat(Qt::PlainText);
    setText(label);
    setFont(t.fontFor(t.text.bodySmall));
    setContentsMargins(10, 3, 10, 3);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor StateBadge::fillFor(const QString &stateKey)
{
    const auto &c = brixalonTheme().colors;
    if (stateKey == QLatin1String("draft"))
        return c.surfaceContainerHighest.isValid() ? c.surfaceContainerHighest : c.surface;
    if (stateKey == QLatin1String("sent"))
        return QColor(0xFFBBDEFB);
    if (stateKey == QLatin1String("sale"))
        return QColor(0xFFC8E6C9);
    if (stateKey == QLatin1String("cancel"))
        return QColor(0xFFFFCDD2);
    // Keys outside the four states end here too: the list passes "money" for its amount badge and
    // gets the primary container, or the primary colour if the theme leaves the container invalid.
    return c.primaryContainer.isValid() ? c.primaryContainer : c.primary;
}

QString StateBadge::labelFor(const QString &state)
{
    if (state == QLatin1String("draft"))
        return QStringLiteral("Borrador");
    if (state == QLatin1String("sent"))
        return QStringLiteral("Enviada");
    if (state == QLatin1String("sale"))
        return QStringLiteral("Confirmada");
    if (state == QLatin1String("cancel"))
        return QStringLiteral("Cancelada");
    return state;
}

void StateBadge::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before QLabel opens its own on the same widget, since
        // Qt allows one active painter at a time. The fill goes first so that the text lands on
        // top.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_fill);
        // Half the height makes the ends semicircles: a badge 24 high gets a radius of 12.
        const qreal radius = height() / 2.0;
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    QLabel::paintEvent(event);
}

} // namespace detail

QuoteRowCard::QuoteRowCard(QWidget *leading, const QString &title, std::function<void()> onTap, QWidget *parent)
    : TappableCard(std::move(onTap), parent)
{
    const auto &t = brixalonTheme();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(14);
    // Server rows pass no icon, so the title then starts at the card's left margin.
    if (leading)
        row->addWidget(leading, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("rowTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setText(title);
    heading->setWordWrap(true);
    heading->setFont(t.fontFor({16, 600}));
    texts->addWidget(heading);
    _texts = texts;
    row->addLayout(texts, 1);
    row->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::next, 22, t.colors.onSurfaceVariant, std::nullopt, this), 0,
                   Qt::AlignVCenter);
    setAccessibleName(title);
}

void QuoteRowCard::addBelow(QWidget *widget) { _texts->addWidget(widget); }

QLabel *QuoteRowCard::addLine(const QString &text, const char *objectName, const QColor &color)
{
    const auto &t = brixalonTheme();
    auto *label = new QLabel(this);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(t.fontFor(t.text.bodyMedium));
    setTextColor(label, color);
    addBelow(label);
    return label;
}
