#pragma once

// View elements shared by the collection screens: the info chip, the figure tile of the
// closing, the multi-line note field and the spinner that stands in for a button's icon.

#include "ui/widgets/brixalon_enterprise_icon.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QLayout;
class QPlainTextEdit;
class QPushButton;

namespace detail {

inline const QColor kDangerColor(0xBB, 0x00, 0x00);
inline const QColor kWarningColor(0xE7, 0x65, 0x00);

// A small chip: an icon and a bold label in red when `danger`, else in the primary colour,
// on a light tint of that colour.
class InfoBadge : public QWidget {
    Q_OBJECT
public:
    InfoBadge(BrixalonIconKind kind, const QString &label, bool danger = false, QWidget *parent = nullptr);

    BrixalonIconKind kind() const { return _kind; }
    QString label() const { return _label; }
    bool danger() const { return _danger; }
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BrixalonIconKind _kind;
    QString _label;
    bool _danger;
};

// One figure of the closing: a 24 px icon, the value on one line and the label under it,
// in red when `danger`, else orange when `warning`, else the primary colour.
class ClosingMetric : public QWidget {
    Q_OBJECT
public:
    explicit ClosingMetric(QWidget *parent = nullptr);

    void set(const QString &label, const QString &value, BrixalonIconKind kind, bool danger = false, bool warning = false);

    QString label() const { return _label; }
    QString value() const { return _value; }
    BrixalonIconKind kind() const { return _kind; }
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _label;
    QString _value;
    BrixalonIconKind _kind = BrixalonIconKind::cash;
    bool _danger = false;
    bool _warning = false;
};

// A labelled text of two to three lines; Tab moves the focus on.
class NoteField : public QWidget {
    Q_OBJECT
public:
    explicit NoteField(const QString &label, QWidget *parent = nullptr);

    QPlainTextEdit *edit() const { return _edit; }
    QString text() const;

private:
    void fitHeight();

    QPlainTextEdit *_edit;
};

// Takes every item out of `layout`; their widgets go at once from the widget tree and are
// deleted later (one of them may be the sender that led here).
void clearRows(QLayout *layout);

// While `busy`, a small spinner stands where the button's icon of `kind` was.
void setButtonBusy(QPushButton *button, bool busy, BrixalonIconKind kind);

} // namespace detail
