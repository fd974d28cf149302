/*
 * Sets up the quotations page by passing its title to ModulePage and naming the object.
 */
#include "ui/screens/quotes_list_screen.h"

QuotesListScreen::QuotesListScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Cotizaciones"), parent)
{
    setObjectName(QStringLiteral("QuotesListScreen"));
}
