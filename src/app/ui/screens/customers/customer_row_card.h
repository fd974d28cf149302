#pragma once

#include "state/customer_records.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/tappable_card.h"

#include <functional>

// One customer of the customer list: round avatar, the name, a contact line (phone, e-mail,
// tax id) and an address line (city, street) when they have text, and `trailing` at the end.
// A click, Enter or Space runs `onTap`.
class CustomerRowCard : public TappableCard {
    Q_OBJECT
public:
    CustomerRowCard(const CustomerListRow &row, BrixalonIconKind trailing, std::function<void()> onTap,
                    QWidget *parent = nullptr);

    // "phone • email • RTN/ID: vat" of the non-empty ones; empty when none.
    static QString contactLine(const CustomerListRow &row);
    // "city • street" of the non-empty ones; empty when none.
    static QString addressLine(const CustomerListRow &row);
};
