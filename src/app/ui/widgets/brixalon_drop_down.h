#pragma once

#include <QVariant>
#include <QWidget>

class QComboBox;
class QLabel;

// A labelled drop-down of the theme: the label above an outlined combo box of items
// (text, value). `chosen` fires only on a choice by the user, never on setCurrentValue.
class BrixalonDropDown : public QWidget {
    Q_OBJECT
public:
    explicit BrixalonDropDown(const QString &label, QWidget *parent = nullptr);

    void addItem(const QString &text, const QVariant &value);
    void clear();
    // Selects the item whose value equals `value`; false (selection unchanged) when none has it.
    bool setCurrentValue(const QVariant &value);
    QVariant currentValue() const;
    QString currentText() const;

    QString label() const;
    QComboBox *comboBox() const { return _combo; }

signals:
    void chosen(const QVariant &value);

private:
    QLabel *_label;
    QComboBox *_combo;
};
