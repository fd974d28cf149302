// Work a suite's last test leaves posted (calls ended on the next turn, a deletion that
// schedules another) runs before the application goes, so no network connection, nor the
// thread Qt runs it on, lives on into the process's exit.
#include <QCoreApplication>

namespace {

void drainPostedWork()
{
    // Only posted events: by now the windowing side of the application is gone.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void drainAtExit() { qAddPostRoutine(drainPostedWork); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(drainAtExit)
