#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QKeyEvent;

// Wraps a page and collects what a keyboard-wedge barcode reader types into it: a code ends
// at the main Enter key or `idleTimeout` after its last character, and is handed, trimmed and
// non-empty, to `onScan`. Characters still reach the focused field inside the page; the Enter
// that ends a code goes no further.
class ScannerListener : public QWidget {
public:
    ScannerListener(QWidget *child, std::function<void(const QString &)> onScan, std::chrono::milliseconds idleTimeout,
                    QWidget *parent = nullptr);
    ~ScannerListener() override;

    QWidget *child() const { return _child; }
    // Keys typed while `field` (or a widget inside it) has the focus are the field's alone:
    // they are not collected, and Enter there reaches the field.
    void leaveKeysTo(QWidget *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _isOwnFocusTarget(QObject *watched) const;
    bool _onKey(QKeyEvent *event);
    void _finalize();

    QWidget *_child;
    QList<QPointer<QWidget>> _ownFields;
    std::function<void(const QString &)> _onScan;
    std::chrono::milliseconds _idleTimeout;
    QString buffer;
    QTimer idleTimer;
    bool _firstFrameSeen = false;
};
