/*
 * Paints a gradient band with a logo and two texts, and a translucent pill to put on it. The band
 * keeps the full title and subtitle apart from what its labels show; each resize, new subtitle or
 * trailing widget cuts the labels again from the full strings. The text width is worked out by
 * hand from the margins and spacing set in the constructor, so those numbers must change together.
 */
#include "ui/widgets/brixalon_header_band.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/text_elide.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kLogoEdge = 56;
} // namespace

QPixmap BrixalonHeaderBand::logo(int edge, qreal devicePixelRatio)
{
    // Scaled in device pixels and then tagged with the ratio: an edge of 56 at ratio 2 gives up to
    // 112 pixels that still take 56 in the layout. A logo that is not square keeps its proportions
    // and is smaller on one side.
    QPixmap source(QStringLiteral(":/icons/01_ventas.png"));
    QPixmap scaled = source.scaled(QSize(edge, edge) * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

BrixalonHeaderBand::BrixalonHeaderBand(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), _titleText(title), _subtitleText(subtitle)
{
    const auto &t = brixalonTheme();
    setObjectName(QStringLiteral("brixalonHeaderBand"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);
    _logo = new QLabel(this);
    _logo->setFixedSize(kLogoEdge, kLogoEdge);
    _logo->setPixmap(logo(kLogoEdge, devicePixelRatioF()));
    _logo->setAccessibleName(QStringLiteral("BRIXALON Ventas"));
    row->addWidget(_logo, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    _title = makeTextLabel(title, {22, 800}, TextTone::onPrimary, {.wrap = false}, this);
    _subtitle = makeTextLabel(subtitle, {14, 500}, TextTone::normal, {.wrap = false}, this);
    QColor soft = t.colors.onPrimary;
    soft.setAlphaF(0.86);
    // HexArgb keeps the alpha in the colour name; the default format would drop it and show the
    // subtitle fully opaque.
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(soft.name(QColor::HexArgb)));
    texts->addStretch();
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    _below = new QVBoxLayout;
    _below->setContentsMargins(0, 6, 0, 0);
    texts->addLayout(_below);
    texts->addStretch();
    row->addLayout(texts, 1);
    // The logo plus the 18 pixel margins above and below it: 56 + 36 = 92.
    setMinimumHeight(kLogoEdge + 36);
}

void BrixalonHeaderBand::setSubtitle(const QString &subtitle)
{
    if (subtitle == _subtitleText)
        return;
    _subtitleText = subtitle;
    elide();
}

void BrixalonHeaderBand::addBelow(QWidget *widget) { _below->addWidget(widget, 0, Qt::AlignLeft); }

void BrixalonHeaderBand::setTrailing(QWidget *widget)
{
    _trailing = widget;
    // The cast holds because the constructor installs a QHBoxLayout on the band. The texts have
    // stretch 1, so the widget ends up at the right edge.
    static_cast<QHBoxLayout *>(layout())->addWidget(widget, 0, Qt::AlignVCenter);
    elide();
}

void BrixalonHeaderBand::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}

// Starts from the stored full strings, so text that was cut comes back when the band widens. The
// 56 taken off beside the logo is both side margins and one gap, 20 + 20 + 16. A band 400 wide
// leaves 400 - 56 - 56 = 288 for the texts, and a trailing widget of 80 takes 96 more, leaving
// 192. A very narrow band gives 0, not a negative width.
void BrixalonHeaderBand::elide()
{
    const int trailing = _trailing ? _trailing->sizeHint().width() + 16 : 0;
    const int width = std::max(0, this->width() - kLogoEdge - 56 - trailing);
    _title->setText(QFontMetrics(_title->font()).elidedText(_titleText, Qt::ElideRight, width));
    _subtitle->setText(elideToLines(_subtitleText, _subtitle->font(), width, 2));
}

void BrixalonHeaderBand::paintEvent(QPaintEvent *)
{
    const auto &c = brixalonTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, width(), height());
    fill.setColorAt(0, c.primary);
    fill.setColorAt(1, c.primary.darker(122));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    // A quiet arc in the corner gives the band some depth.
    QColor arc = Qt::white;
    arc.setAlphaF(0.07);
    p.setBrush(arc);
    p.setClipRect(rect());
    // The centre lies above the top edge and the radius is 150, so only the part down to y = 120
    // shows.
    p.drawEllipse(QPointF(width() - 40, -30), 150, 150);
}

BrixalonHeaderPill::BrixalonHeaderPill(BrixalonIconKind icon, const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    row->addWidget(new BrixalonEnterpriseIcon(icon, 16, Qt::white, std::nullopt, this));
    _text = makeTextLabel(text, {12, 700}, TextTone::onPrimary, {.wrap = false}, this);
    row->addWidget(_text);
}

QString BrixalonHeaderPill::text() const { return _text->text(); }

void BrixalonHeaderPill::setText(const QString &text) { _text->setText(text); }

void BrixalonHeaderPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::white;
    fill.setAlphaF(0.18);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.setBrush(fill);
    // Half a pixel of inset keeps the 1 pixel border inside the widget, and a radius of half the
    // height makes the ends round.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
}
