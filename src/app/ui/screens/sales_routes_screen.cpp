/*
 * Sets the page's title and object name, adding no content itself.
 */
#include "ui/screens/sales_routes_screen.h"

SalesRoutesScreen::SalesRoutesScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Ruta de ventas"), parent)
{
    setObjectName(QStringLiteral("SalesRoutesScreen"));
}
