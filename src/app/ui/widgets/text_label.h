#pragma once

#include "ui/theme/brixalon_theme.h"

#include <QString>

class QColor;
class QLabel;
class QWidget;

// Text colours of the application style sheet, chosen with the dynamic property "brixTone".
enum class TextTone { normal, muted, error, primary, onPrimary, onContainer };

struct TextLabelOptions {
    bool wrap = true;
    bool richText = false; // server and user text stay plain; only our own markup asks for rich text
    bool selectable = false;
    const char *name = nullptr; // object name
};

// A label in `style` and `tone`, plain text unless the options ask otherwise.
QLabel *makeTextLabel(const QString &text, const BrixalonTextStyle &style, TextTone tone = TextTone::normal,
                      const TextLabelOptions &options = {}, QWidget *parent = nullptr);

// A label whose colour comes from data (a status, a credit look) rather than from a tone.
QLabel *makeTextLabel(const QString &text, const BrixalonTextStyle &style, const QColor &color,
                      const TextLabelOptions &options = {}, QWidget *parent = nullptr);

// A chip: a rounded, outlined label for a short fact (a state, a total, a count).
QLabel *makeChipLabel(const QString &text, const BrixalonTextStyle &style, const TextLabelOptions &options = {},
                      QWidget *parent = nullptr);

// Gives `widget` the colour of `tone` and restyles it at once.
void setTextTone(QWidget *widget, TextTone tone);

// Sets a colour that comes from data on an existing label.
void setTextColor(QWidget *widget, const QColor &color);
