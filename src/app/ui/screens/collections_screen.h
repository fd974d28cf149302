#pragma once

#include "ui/screens/module_page.h"

// Cash collection: customers with open balances, cash receipts and the collector's closing.
class CollectionsScreen : public ModulePage {
    Q_OBJECT
public:
    explicit CollectionsScreen(const AppStates &states, QWidget *parent = nullptr);
};
