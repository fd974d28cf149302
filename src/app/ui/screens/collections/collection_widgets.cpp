/*
 * Provides the small visual parts the collection screens share. The badge holds real child widgets
 * and paints just its background, while the metric paints everything itself from stored values,
 * and the note field sets its height from its text. Two free helpers work on widgets made
 * elsewhere: one empties a layout, the other swaps a button's icon for a spinner and back.
 */
#include "ui/screens/collections/collection_widgets.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_spinner.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace detail {

namespace {
QColor tint(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}
} // namespace

// ---- InfoBadge --------------------------------------------------------------------------

InfoBadge::InfoBadge(BrixalonIconKind kind, const QString &label, bool danger, QWidget *parent)
    : QWidget(parent), _kind(kind), _label(label), _danger(danger)
{
    setObjectName(QStringLiteral("infoBadge"));
    setAccessibleName(label);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(5);
    auto *icon = new BrixalonEnterpriseIcon(kind, 14, color(), std::nullopt, this);
    icon->setAccessibleName(QString());
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *text = makeTextLabel(label, {12, 700}, color(), {.wrap = false}, this);
    row->addWidget(text, 0, Qt::AlignVCenter);
    // Maximum keeps a badge from growing beyond its size hint, so a chip stays as narrow as its
    // text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QColor InfoBadge::color() const { return _danger ? kDangerColor : brixalonTheme().colors.primary; }

void InfoBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint(color(), 0.09));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

// ---- ClosingMetric ----------------------------------------------------------------------

ClosingMetric::ClosingMetric(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("closingMetric")); }

// Label and value are also joined into the accessible name, because the painted text is no child
// widget that a screen reader could find.
void ClosingMetric::set(const QString &label, const QString &value, BrixalonIconKind kind, bool danger, bool warning)
{
    _label = label;
    _value = value;
    _kind = kind;
    _danger = danger;
    _warning = warning;
    setAccessibleName(label + QStringLiteral(": ") + value);
    update();
}

QColor ClosingMetric::color() const
{
    // Danger is tested first and so wins when both flags are set.
    if (_danger)
        return kDangerColor;
    if (_warning)
        return kWarningColor;
    return brixalonTheme().colors.primary;
}

void ClosingMetric::paintEvent(QPaintEvent *)
{
    const auto &t = brixalonTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color();
    p.setPen(QPen(tint(c, 0.22), 1));
    p.setBrush(tint(c, 0.08));
    // The half-pixel inset keeps the one-pixel outline inside the widget; drawn on the bare edge,
    // half of it would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const int pad = 14;
    p.drawPixmap(QPointF(pad, pad), brixalonIconPixmap(_kind, 24, c, devicePixelRatioF()));
    const QFont valueFont = t.fontFor({18, 800});
    const QFont labelFont = t.fontFor({12, 500});
    const QFontMetrics vm(valueFont);
    const QFontMetrics lm(labelFont);
    const int w = width() - 2 * pad;
    // Placed from the bottom up. With a height of 100 and font heights of 16 and 24, the label
    // starts at 100 - 14 - 16 = 70 and the value at 70 - 24 - 2 = 44.
    const qreal labelTop = height() - pad - lm.height();
    const qreal valueTop = labelTop - vm.height() - 2;
    p.setFont(valueFont);
    p.setPen(t.colors.onSurface);
    p.drawText(QRectF(pad, valueTop, w, vm.height()), Qt::AlignLeft | Qt::AlignVCenter, vm.elidedText(_value, Qt::ElideRight, w));
    p.setFont(labelFont);
    p.setPen(t.colors.onSurfaceVariant);
    p.drawText(QRectF(pad, labelTop, w, lm.height()), Qt::AlignLeft | Qt::AlignVCenter, lm.elidedText(_label, Qt::ElideRight, w));
}

// ---- NoteField --------------------------------------------------------------------------

NoteField::NoteField(const QString &label, QWidget *parent) : QWidget(parent), _edit(new QPlainTextEdit(this))
{
    const auto &t = brixalonTheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); // its height follows the text, never the free space
    auto *caption = new QLabel(label, this);
    caption->setFont(t.fontFor(t.text.labelMedium));
    setTextTone(caption, TextTone::muted);
    caption->setBuddy(_edit);
    column->addWidget(caption);
    _edit->setObjectName(label);
    _edit->setAccessibleName(label);
    _edit->setTabChangesFocus(true);
    _edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(_edit);
    connect(_edit->document(), &QTextDocument::contentsChanged, this, &NoteField::fitHeight);
    // Called once by hand, since an empty field has not signalled a change yet.
    fitHeight();
}

QString NoteField::text() const { return _edit->toPlainText(); }

void NoteField::fitHeight()
{
    // Two lines at least, three at most; more scroll.
    const int lines = std::clamp(_edit->document()->lineCount(), 2, 3);
    // Added to the text lines whatever their number; a document margin of 4 makes it 14 + 8 + 2 =
    // 24.
    const int chrome = 2 * 7 + 2 * int(_edit->document()->documentMargin()) + 2;
    _edit->setFixedHeight(lines * _edit->fontMetrics().lineSpacing() + chrome);
}

// ---- Rows -------------------------------------------------------------------------------

void clearRows(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            // A nested layout is emptied first: deleting it below would not delete the widgets it
            // manages.
            clearRows(inner);
        }
        // takeAt() gives up ownership of the item, so it has to be deleted here; a widget's item
        // does not take its widget along.
        delete item;
    }
}

// ---- Busy buttons -----------------------------------------------------------------------

void setButtonBusy(QPushButton *button, bool busy, BrixalonIconKind kind)
{
    // The spinner is found by name among the button's direct children, so no other record of it is
    // needed. The first busy call creates it and later ones use it again.
    auto *spinner = button->findChild<BrixalonSpinner *>(QStringLiteral("buttonSpinner"), Qt::FindDirectChildrenOnly);
    const QSize iconSize = button->iconSize();
    const QColor foreground = brixalonTheme().colors.onPrimary;
    if (!busy) {
        if (spinner)
            spinner->hide();
        button->setIcon(brixalonIcon(kind, iconSize.height(), foreground, iconSize.width() - iconSize.height()));
        return;
    }
    if (!spinner) {
        spinner = new BrixalonSpinner(16, 2, foreground, button);
        spinner->setObjectName(QStringLiteral("buttonSpinner"));
        // Mouse events over the spinner go through to the button below it.
        spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A blank icon of the same size keeps the label where it was.
    QPixmap blank(iconSize);
    blank.fill(Qt::transparent);
    button->setIcon(QIcon(blank));
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
    // Icon and label count as one centred group. A 200 px button with a 26 by 18 icon and a 120 px
    // label leaves 54, so the group starts at 27, and the spinner, centred in the icon's height,
    // lands at 28. A label too wide for the button gives 0 instead of a negative start.
    const int left = std::max(0, (button->width() - iconSize.width() - textWidth) / 2);
    spinner->move(left + (iconSize.height() - 16) / 2, (button->height() - 16) / 2);
    spinner->show();
    spinner->raise();
}

} // namespace detail
