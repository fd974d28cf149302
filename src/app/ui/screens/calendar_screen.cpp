/*
 * An agenda page that only sets its title and object name.
 */
#include "ui/screens/calendar_screen.h"

CalendarScreen::CalendarScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Agenda"), parent)
{
    setObjectName(QStringLiteral("CalendarScreen"));
}
