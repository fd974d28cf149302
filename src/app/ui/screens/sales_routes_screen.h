/*
 * Declares a module page that adds only a constructor.
 */
#pragma once

#include "ui/screens/module_page.h"

// The salesperson's sales routes.
class SalesRoutesScreen : public ModulePage {
    Q_OBJECT
public:
    explicit SalesRoutesScreen(const AppStates &states, QWidget *parent = nullptr);
};
