#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Reports, once, that a widget has finished painting its first frame.
class FirstFrameWatcher : public QObject {
public:
    FirstFrameWatcher(QWidget *watched, std::function<void()> onFirstFrame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> _onFirstFrame;
    bool _fired = false;
};
