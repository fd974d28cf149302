#pragma once

#include "ui/screens/module_page.h"

#include <nlohmann/json.hpp>

#include <functional>

// The product catalogue; in pick mode a tap hands the product row to onPick.
class ProductsListScreen : public ModulePage {
    Q_OBJECT
public:
    ProductsListScreen(const AppStates &states, bool pickMode,
                       std::function<void(const nlohmann::ordered_json &product)> onPick = {},
                       QWidget *parent = nullptr);

    bool pickMode() const { return _pickMode; }

private:
    bool _pickMode;
    std::function<void(const nlohmann::ordered_json &)> _onPick;
};
