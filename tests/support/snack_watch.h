#pragma once

#include <QMetaObject>
#include <QString>

#include <vector>

class QWidget;

namespace brixtest {

// The snack notes of one window from the watch's start on, each with the time it shows for. A
// note is kept once shown, so a wait finds it even when the machine was too slow to see it on
// screen.
class SnackWatch {
public:
    explicit SnackWatch(QWidget *window);
    ~SnackWatch();
    SnackWatch(const SnackWatch &) = delete;
    SnackWatch &operator=(const SnackWatch &) = delete;

    // Waits for a note `message` not waited for before; the milliseconds it shows for, or -1 when
    // none showed within the ceiling.
    int waitFor(const QString &message);
    // True once a note `message` not waited for before has shown.
    bool waitForShown(const QString &message) { return waitFor(message) >= 0; }

private:
    struct Note {
        QString message;
        int shownForMs = 0;
        bool waitedFor = false;
    };
    std::vector<Note> _notes;
    QMetaObject::Connection _shown;
};

} // namespace brixtest
