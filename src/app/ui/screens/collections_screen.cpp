/*
 * Sets up a module page titled "Recaudación" and adds no content to its body.
 */
#include "ui/screens/collections_screen.h"

CollectionsScreen::CollectionsScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Recaudación"), parent)
{
    setObjectName(QStringLiteral("CollectionsScreen"));
}
