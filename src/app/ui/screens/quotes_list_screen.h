#pragma once

#include "ui/screens/module_page.h"

// The list of server quotations and of quotations kept on the device.
class QuotesListScreen : public ModulePage {
    Q_OBJECT
public:
    explicit QuotesListScreen(const AppStates &states, QWidget *parent = nullptr);
};
