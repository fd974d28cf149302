#pragma once

#include "state/customer_records.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_enterprise_icon.h"

#include <functional>

// One customer of the customer list: round avatar, the name, a contact line (phone, e-mail,
// tax id) and an address line (city, street) when they have text, and `trailing` at the end.
// A click, Enter or Space runs `onTap`.
class CustomerRowCard : public BrixalonCard {
    Q_OBJECT
public:
    CustomerRowCard(const CustomerListRow &row, BrixalonIconKind trailing, std::function<void()> onTap,
                    QWidget *parent = nullptr);

    // "phone • email • RTN/ID: vat" of the non-empty ones; empty when none.
    static QString contactLine(const CustomerListRow &row);
    // "city • street" of the non-empty ones; empty when none.
    static QString addressLine(const CustomerListRow &row);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::function<void()> _onTap;
};
