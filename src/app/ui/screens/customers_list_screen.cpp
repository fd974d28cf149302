/*
 * Builds the customer page as a titled ModulePage that remembers its pick mode.
 */
#include "ui/screens/customers_list_screen.h"

CustomersListScreen::CustomersListScreen(const AppStates &states, bool pickMode, QWidget *parent)
    : ModulePage(states, QStringLiteral("Clientes"), parent), _pickMode(pickMode)
{
    setObjectName(QStringLiteral("CustomersListScreen"));
}
