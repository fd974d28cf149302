/*
 * Builds labels and colours them in one of two ways. A tone is stored in the "brixTone" property,
 * which style sheet rules can match, while a colour from data becomes the widget's own style
 * sheet. The colour and chip variants build on the tone variant with the normal tone, so font,
 * wrapping and text format are set in one place.
 */
#include "ui/widgets/text_label.h"

#include <QLabel>
#include <QStyle>

namespace {

const char *toneName(TextTone tone)
{
    switch (tone) {
    case TextTone::normal:
        return "";
    case TextTone::muted:
        return "muted";
    case TextTone::error:
        return "error";
    case TextTone::primary:
        return "primary";
    case TextTone::onPrimary:
        return "onPrimary";
    case TextTone::onContainer:
        return "onContainer";
    }
    return "";
}

} // namespace

QLabel *makeTextLabel(const QString &text, const BrixalonTextStyle &style, TextTone tone, const TextLabelOptions &options,
                      QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, so that QLabel does not guess from the content whether it is markup.
    label->setTextFormat(options.richText ? Qt::RichText : Qt::PlainText);
    label->setText(text);
    label->setFont(brixalonTheme().fontFor(style));
    label->setWordWrap(options.wrap);
    if (options.selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (options.name)
        label->setObjectName(QLatin1String(options.name));
    if (tone != TextTone::normal)
        label->setProperty("brixTone", QLatin1String(toneName(tone)));
    return label;
}

QLabel *makeTextLabel(const QString &text, const BrixalonTextStyle &style, const QColor &color, const TextLabelOptions &options,
                      QWidget *parent)
{
    QLabel *label = makeTextLabel(text, style, TextTone::normal, options, parent);
    setTextColor(label, color);
    return label;
}

QLabel *makeChipLabel(const QString &text, const BrixalonTextStyle &style, const TextLabelOptions &options, QWidget *parent)
{
    QLabel *label = makeTextLabel(text, style, TextTone::normal, options, parent);
    label->setProperty("brixLook", QStringLiteral("chip"));
    return label;
}

void setTextTone(QWidget *widget, TextTone tone)
{
    const QLatin1String name(toneName(tone));
    // An unset property reads as an empty string, so giving the normal tone to a fresh label ends
    // here.
    if (widget->property("brixTone").toString() == name)
        return;
    widget->setProperty("brixTone", name);
    // Qt does not match style sheet rules again when a dynamic property changes; unpolishing and
    // polishing forces it.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // An unchanged colour costs no restyle.
    const QString sheet = QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}
