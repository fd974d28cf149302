#pragma once

#include <QColor>
#include <QString>

// How a customer's credit status is shown: its label, the panel's background and the colour
// of its text, icon and border.
struct CreditStatusLook {
    QString label;
    QColor background;
    QColor foreground;

    // "blocked", "cash", "pending"; any other status means credit is available.
    static CreditStatusLook of(const QString &creditStatus);
};
