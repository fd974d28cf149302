#pragma once

#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/tappable_card.h"

#include <QLabel>

#include <functional>

namespace detail {

// A pill with fully rounded ends showing `label`, filled by the quotation state `stateKey`
// ("draft", "sent", "sale", "cancel"; any other key takes the primary container).
class StateBadge : public QLabel {
    Q_OBJECT
public:
    StateBadge(const QString &label, const QString &stateKey, QWidget *parent = nullptr);

    static QColor fillFor(const QString &stateKey);
    // "Borrador", "Enviada", "Confirmada", "Cancelada", else the state itself.
    static QString labelFor(const QString &state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _fill;
};

} // namespace detail

// One quotation of the quotations list: a leading icon, the title, the lines below it and a
// trailing "next" arrow; a click, Enter or Space opens it.
class QuoteRowCard : public TappableCard {
    Q_OBJECT
public:
    QuoteRowCard(QWidget *leading, const QString &title, std::function<void()> onTap, QWidget *parent = nullptr);

    // Adds a widget (a line of text, a row of badges) under the title.
    void addBelow(QWidget *widget);
    // Adds a line of text under the title.
    QLabel *addLine(const QString &text, const char *objectName, const QColor &color);

private:
    QLayout *_texts;
};
