#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QKeyEvent;

// Wraps a page's content and collects what a keyboard-wedge barcode reader types while the
// focus is anywhere on that page: a code ends at the main Enter key or `idleTimeout` after its
// last character, and is handed, trimmed and non-empty, to `onScan`. Characters still reach
// the focused control first:
// - a drop-down keeps its keys (a letter picks an entry there); nothing is collected;
// - in a text field only a burst typed at a reader's speed and ended by Enter is a code: a
//   person's typing, the Enter after it, and keys that simply stop are the field's;
// - elsewhere (a button, the page itself) every character counts.
// Pauses are read from the key events' time stamps, and an idle time that ends late (the
// application did not run) waits once more, so a moment in which the application was busy
// neither splits a reader's burst nor makes a person's keys look like one. The Enter that
// ends a code goes no further; an Enter with no code under way reaches the focused control (it
// presses a button, submits a field).
class ScannerListener : public QWidget {
public:
    ScannerListener(QWidget *child, std::function<void(const QString &)> onScan, std::chrono::milliseconds idleTimeout,
                    QWidget *parent = nullptr);
    ~ScannerListener() override;

    QWidget *child() const { return _child; }

    // A reader types a key every few milliseconds, a person one every 60 ms or more: a burst of
    // at least three keys that came on average at most this far apart is a reader's.
    static constexpr qint64 readerKeyGapMs = 40;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Target { none, dropDown, textField, other };
    // What `watched` is to this listener: not the focused widget of its page (none), or the
    // kind of control that has the focus there.
    Target _targetOf(QObject *watched) const;
    QWidget *_page() const;
    bool _onKey(QKeyEvent *event, Target target);
    // Whether an Enter now ends a code: any keys outside text fields, a reader's burst inside one.
    bool _isCodeAtEnter() const;
    void _startIdleTimer();
    void _onIdleTimeout();
    // The idle time after the last key ended the keys: outside text fields they are a code.
    void _endByIdle();
    void _report();
    void _clear();

    QWidget *_child;
    std::function<void(const QString &)> _onScan;
    std::chrono::milliseconds _idleTimeout;
    QString buffer;
    int _keys = 0;
    bool _inField = false;
    qint64 _firstKeyAt = 0;
    qint64 _lastKeyAt = 0;
    QTimer idleTimer;
    qint64 _idleStartedAt = 0;
    bool _idleExtended = false;
    bool _firstFrameSeen = false;
    // The first-frame focus is settled: taken, or given to a control by the person first.
    bool _focusTaken = false;
};
