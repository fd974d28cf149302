#include "services/device/scanner_listener.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

ScannerListener::ScannerListener(QWidget *child, std::function<void(const QString &)> onScan,
                                 std::chrono::milliseconds idleTimeout, QWidget *parent)
    : QWidget(parent), _child(child), _onScan(std::move(onScan)), _idleTimeout(idleTimeout)
{
    setObjectName(QStringLiteral("scanner_focus"));
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_child);

    idleTimer.setSingleShot(true);
    connect(&idleTimer, &QTimer::timeout, this, &ScannerListener::_finalize);

    // Key presses go to the focused widget first, and a text field keeps the characters it
    // takes: watching the application's events is how the page's own fields are heard too.
    qApp->installEventFilter(this);
}

ScannerListener::~ScannerListener()
{
    qApp->removeEventFilter(this);
    idleTimer.stop();
}

bool ScannerListener::_isOwnFocusTarget(QObject *watched) const
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget != this && !isAncestorOf(widget))
        return false;
    // A key event that a widget ignores travels on to its parents; only its first receiver,
    // the focused widget, counts.
    QWidget *focused = widget->window()->focusWidget();
    if (widget != (focused ? focused : widget->window()))
        return false;
    for (const QPointer<QWidget> &field : _ownFields) {
        if (field && (field == widget || field->isAncestorOf(widget)))
            return false;
    }
    return true;
}

void ScannerListener::leaveKeysTo(QWidget *field) { _ownFields.append(field); }

bool ScannerListener::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (_isOwnFocusTarget(watched))
            return _onKey(static_cast<QKeyEvent *>(event));
        return false;
    case QEvent::Paint:
        if (!_firstFrameSeen && watched->isWidgetType() && (watched == this || isAncestorOf(static_cast<QWidget *>(watched)))) {
            _firstFrameSeen = true;
            // The focus is taken once, when the frame is complete and if the page is still shown.
            QTimer::singleShot(0, this, [this] {
                if (isVisible())
                    setFocus(Qt::OtherFocusReason);
            });
        }
        return false;
    default:
        return false;
    }
}

bool ScannerListener::_onKey(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return false;
    if (event->key() == Qt::Key_Return) {
        _finalize();
        return true;
    }
    const QString text = event->text();
    if (text.isEmpty() || text.at(0).unicode() < 32)
        return false;
    buffer += text;
    idleTimer.start(_idleTimeout);
    return false;
}

void ScannerListener::_finalize()
{
    idleTimer.stop();
    const QString code = buffer.trimmed();
    buffer.clear();
    if (!code.isEmpty() && _onScan)
        _onScan(code);
}
