#pragma once

#include "ui/screens/module_page.h"

// The agenda of activities with reminders.
class CalendarScreen : public ModulePage {
    Q_OBJECT
public:
    explicit CalendarScreen(const AppStates &states, QWidget *parent = nullptr);
};
