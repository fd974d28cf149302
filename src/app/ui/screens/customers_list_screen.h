#pragma once

#include "ui/screens/module_page.h"

// The customer list; in pick mode a tap returns the chosen customer to the opener.
class CustomersListScreen : public ModulePage {
    Q_OBJECT
public:
    explicit CustomersListScreen(const AppStates &states, bool pickMode, QWidget *parent = nullptr);

    bool pickMode() const { return _pickMode; }

private:
    bool _pickMode;
};
