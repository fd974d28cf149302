/*
 * Builds one row of the customer list: an avatar, up to three lines of text and a trailing icon
 * side by side. The texts are taken from the record once, so the card does not follow later
 * changes to it. The tap callback is handed to the base class, and the composed lines serve both
 * the labels and the accessible description.
 */
#include "ui/screens/customers/customer_row_card.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Skips empty parts, so "A", "" and "C" become "A • C" with no doubled or dangling bullet.
QString joined(const QStringList &parts)
{
    QStringList filled;
    for (const QString &part : parts)
        if (!part.isEmpty())
            filled << part;
    return filled.join(QStringLiteral(" • "));
}

// The primary-coloured circle with the customers glyph.
class Avatar : public QWidget {
public:
    explicit Avatar(QWidget *parent) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &t = brixalonTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = t.colors.primary;
        // Only this copy of the colour is made faint, at 12 percent; the glyph below is drawn in
        // the full primary colour.
        fill.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
        // In the 44 px circle this leaves (44 - 25) / 2 = 9.5 on each side. The pixel ratio is
        // passed along so the glyph can match scaled displays.
        const qreal glyph = 25;
        p.drawPixmap(QPointF((width() - glyph) / 2, (height() - glyph) / 2),
                     brixalonIconPixmap(BrixalonIconKind::customers, glyph, t.colors.primary, devicePixelRatioF()));
    }
};

} // namespace

QString CustomerRowCard::contactLine(const CustomerListRow &row)
{
    // The prefix goes only before a filled tax id; otherwise joined() would take the bare prefix
    // for a filled part and show it.
    return joined({row.phone, row.email, row.vat.isEmpty() ? QString() : QStringLiteral("RTN/ID: ") + row.vat});
}

QString CustomerRowCard::addressLine(const CustomerListRow &row) { return joined({row.city, row.street}); }

CustomerRowCard::CustomerRowCard(const CustomerListRow &row, BrixalonIconKind trailing, std::function<void()> onTap,
                                 QWidget *parent)
    : TappableCard(std::move(onTap), parent)
{
    const auto &t = brixalonTheme();
    setObjectName(QStringLiteral("customerRow:") + QString::number(row.id));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 12, 12);
    layout->setSpacing(14);
    layout->addWidget(new Avatar(this), 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(makeTextLabel(row.name, {16, 600}, TextTone::normal, {.name = "rowTitle"}, this));
    const QString contact = contactLine(row);
    const QString address = addressLine(row);
    // An empty line gets no label at all, as an empty one would still take up height and spacing.
    if (!contact.isEmpty())
        texts->addWidget(makeTextLabel(contact, t.text.bodyMedium, TextTone::normal, {.name = "rowContact"}, this));
    if (!address.isEmpty())
        texts->addWidget(makeTextLabel(address, t.text.bodySmall, TextTone::muted, {.name = "rowAddress"}, this));
    // The texts take the spare width, which pushes the trailing icon to the end of the row.
    layout->addLayout(texts, 1);
    layout->addWidget(new BrixalonEnterpriseIcon(trailing, 22, t.colors.onSurfaceVariant, std::nullopt, this), 0,
                      Qt::AlignVCenter);

    setAccessibleName(row.name);
    // Gives assistive tools the same details as the labels; joined() drops whichever line is
    // empty.
    setAccessibleDescription(joined({contact, address}));
}
