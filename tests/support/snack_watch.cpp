/*
 * Records the notes a window's snack host announces and lets a test wait for one by its text. The
 * handler connected in the constructor fills _notes, and waitFor searches it and marks what it
 * hands out, so a repeated text needs a second note.
 */
#include "snack_watch.h"

#include "await_task.h"

#include "ui/widgets/brixalon_snack.h"

#include <QStringList>
#include <QTimer>

#include <optional>

namespace brixtest {

SnackWatch::SnackWatch(QWidget *window)
{
    BrixalonSnackHost *host = BrixalonSnackHost::forWindow(window->window());
    _shown = QObject::connect(host, &BrixalonSnackHost::noteShown, host, [this, host](const QString &message) {
        // The host starts the note's timer just before it tells.
        int shownForMs = 0;
        // With several active timers the last one listed counts; with none the note keeps 0 ms.
        for (QTimer *timer : host->findChildren<QTimer *>())
            if (timer->isActive())
                shownForMs = timer->interval();
        _notes.push_back({message, shownForMs, false});
    });
}

// The connection's context is the host, which can outlive the watch whose address the handler
// holds.
SnackWatch::~SnackWatch() { QObject::disconnect(_shown); }

int SnackWatch::waitFor(const QString &message)
{
    std::optional<std::size_t> found;
    waitUntil([&] {
        // The oldest unmarked match wins: with A, B, A shown, two waits for A take index 0, then
        // 2.
        for (std::size_t i = 0; i < _notes.size() && !found; ++i)
            if (!_notes[i].waitedFor && _notes[i].message == message)
                found = i;
        return found.has_value();
    });
    if (!found) {
        QStringList shown;
        for (const Note &note : _notes)
            shown << note.message;
        qWarning("snack \"%s\" not shown (shown: \"%s\")", qPrintable(message), qPrintable(shown.join(QStringLiteral("\", \""))));
        return -1;
    }
    _notes[*found].waitedFor = true;
    return _notes[*found].shownForMs;
}

} // namespace brixtest
