/*
 * Filters a widget's events until its first paint, then stops filtering and reports through a zero
 * timer. The watcher is the widget's child, so destroying the widget first cancels the report.
 */
#include "ui/widgets/first_frame_watcher.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

FirstFrameWatcher::FirstFrameWatcher(QWidget *watched, std::function<void()> onFirstFrame)
    : QObject(watched), _onFirstFrame(std::move(onFirstFrame))
{
    watched->installEventFilter(this);
}

bool FirstFrameWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (!_fired && event->type() == QEvent::Paint) {
        _fired = true;
        watched->removeEventFilter(this);
        // The frame is complete once the paint event has returned.
        QTimer::singleShot(0, this, [this] {
            if (_onFirstFrame)
                _onFirstFrame();
        });
    }
    // Never consumes the event, so the widget still paints.
    return false;
}
