/*
 * Builds the product page as a titled ModulePage that keeps its pick mode and the callback for a
 * picked product.
 */
#include "ui/screens/products_list_screen.h"

ProductsListScreen::ProductsListScreen(const AppStates &states, bool pickMode,
                                       std::function<void(const nlohmann::ordered_json &)> onPick, QWidget *parent)
    : ModulePage(states, QStringLiteral("Productos"), parent), _pickMode(pickMode), _onPick(std::move(onPick))
{
    setObjectName(QStringLiteral("ProductsListScreen"));
}
