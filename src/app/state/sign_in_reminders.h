#pragma once

#include <QObject>
#include <QPointer>
#include <QtGlobal>

class CalendarProvider;
class SalesSessionProvider;

// Re-arms the signed-in user's own agenda reminders once after each sign-in, so that a reminder
// this device keeps only while the application runs comes without the agenda being opened.
// A failed listing is logged; the agenda's own load re-arms again.
class SignInReminders : public QObject {
public:
    SignInReminders(SalesSessionProvider *session, CalendarProvider *calendar, QObject *parent = nullptr);

private:
    void _follow();

    QPointer<SalesSessionProvider> _session;
    CalendarProvider *_calendar;
    qint64 _armedFor = 0; // the user re-armed for since the last sign-in; 0 while signed out
};
