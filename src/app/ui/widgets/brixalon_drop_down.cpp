/*
 * Stacks a muted caption over a combo box and themes both, while the items and the selection stay
 * in the combo box. Each item carries a QVariant beside its text, and callers select and read by
 * that value, not by position. A choice by the user leaves through `chosen` with the value stored
 * at the activated index.
 */
#include "ui/widgets/brixalon_drop_down.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/text_label.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

BrixalonDropDown::BrixalonDropDown(const QString &label, QWidget *parent)
    : QWidget(parent), _label(new QLabel(label, this)), _combo(new QComboBox(this))
{
    const auto &t = brixalonTheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _label->setFont(t.fontFor(t.text.labelMedium));
    setTextTone(_label, TextTone::muted);
    _label->setBuddy(_combo);
    column->addWidget(_label);
    _combo->setAccessibleName(label);
    _combo->setMinimumHeight(44);
    _combo->setFont(t.fontFor(t.text.bodyLarge));
    _combo->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
                                         " padding: 0 12px; }"
                                         "QComboBox:focus { border: 2px solid %4; }"
                                         "QComboBox:disabled { color: %5; }"
                                         "QComboBox::drop-down { border: none; width: 28px; }")
                              .arg(t.colors.surface.name(), t.colors.onSurface.name(), t.colors.outline.name(),
                                   t.colors.primary.name(), t.colors.outline.name()));
    column->addWidget(_combo);
    // Focus given to this widget lands on the combo box, so callers need not reach for the inner
    // control.
    setFocusProxy(_combo);
    // `activated` also fires when the user picks the item that is already current, so receivers
    // must accept a repeated value.
    connect(_combo, &QComboBox::activated, this, [this](int index) { emit chosen(_combo->itemData(index)); });
}

void BrixalonDropDown::addItem(const QString &text, const QVariant &value) { _combo->addItem(text, value); }

void BrixalonDropDown::clear() { _combo->clear(); }

bool BrixalonDropDown::setCurrentValue(const QVariant &value)
{
    // findData gives -1 when no item matches; the first match wins among duplicate values.
    const int index = _combo->findData(value);
    if (index < 0)
        return false;
    _combo->setCurrentIndex(index);
    return true;
}

QVariant BrixalonDropDown::currentValue() const { return _combo->currentData(); }

QString BrixalonDropDown::currentText() const { return _combo->currentText(); }

QString BrixalonDropDown::label() const { return _label->text(); }
