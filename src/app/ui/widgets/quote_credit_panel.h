#pragma once

#include "state/quote_editor_model.h"

#include <QString>
#include <QWidget>

class BrixalonDropDown;
class QFrame;
class QHBoxLayout;
class QLabel;

// A quotation customer's credit standing: the plain "Plazo:" line while no enabled answer is
// known, else a panel in the status's colours with its message, the available and overdue
// amounts and the payment term (a choice while editing, with a warning when the current term
// is not allowed). Hidden when the view says so.
class QuoteCreditPanel : public QWidget {
    Q_OBJECT
public:
    explicit QuoteCreditPanel(QWidget *parent = nullptr);

    void setView(const QuoteCreditView &view);
    // While an action runs the term cannot be chosen.
    void setBusy(bool busy);

Q_SIGNALS:
    // The user chose a term (0: "Contado").
    void termChosen(qint64 termId);

private:
    void applyLook(const QString &status);

    QLabel *_plainTerm;
    QFrame *_panel;
    QHBoxLayout *_heading;
    QWidget *_icon;
    QLabel *_label;
    QLabel *_message;
    QLabel *_amounts;
    BrixalonDropDown *_termChoice;
    QuoteChoiceItems _termItems;
    QLabel *_termWarning;
    QLabel *_termLine;
    QString _look;
};
