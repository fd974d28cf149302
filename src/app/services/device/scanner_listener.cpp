#include "services/device/scanner_listener.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Milliseconds of a steady clock, for key events that carry no time stamp.
qint64 steadyMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

ScannerListener::ScannerListener(QWidget *child, std::function<void(const QString &)> onScan,
                                 std::chrono::milliseconds idleTimeout, QWidget *parent)
    : QWidget(parent), _child(child), _onScan(std::move(onScan)), _idleTimeout(idleTimeout)
{
    setObjectName(QStringLiteral("scanner_focus"));
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Área de lectura de códigos"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_child);

    idleTimer.setSingleShot(true);
    connect(&idleTimer, &QTimer::timeout, this, &ScannerListener::_onIdleTimeout);

    // Key presses go to the focused widget first, and a text field keeps the characters it
    // takes: watching the application's events is how the whole page is heard.
    qApp->installEventFilter(this);
}

ScannerListener::~ScannerListener()
{
    qApp->removeEventFilter(this);
    idleTimer.stop();
}

QWidget *ScannerListener::_page() const
{
    // The page of the application's page stack that holds this listener, else its window.
    QWidget *page = const_cast<ScannerListener *>(this);
    for (QWidget *w = page->parentWidget(); w && !page->isWindow(); w = w->parentWidget()) {
        if (w->inherits("PageStack"))
            break;
        page = w;
    }
    return page;
}

ScannerListener::Target ScannerListener::_targetOf(QObject *watched) const
{
    if (!watched->isWidgetType() || !isVisible())
        return Target::none;
    auto *widget = static_cast<QWidget *>(watched);
    // A key event that a widget ignores travels on to its parents; only its first receiver,
    // the focused widget, counts.
    QWidget *focused = widget->window()->focusWidget();
    if (widget != (focused ? focused : widget->window()))
        return Target::none;
    QWidget *page = _page();
    if (widget != page && !page->isAncestorOf(widget))
        return Target::none;
    for (QWidget *w = widget; w && w != page; w = w->parentWidget()) {
        // A dialog over the page takes its own keys.
        if (w->inherits("BrixalonModalOverlay"))
            return Target::none;
        if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractItemView *>(w))
            return Target::dropDown;
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QTextEdit *>(w)
            || qobject_cast<QPlainTextEdit *>(w))
            return Target::textField;
    }
    return Target::other;
}

bool ScannerListener::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (const Target target = _targetOf(watched); target != Target::none && target != Target::dropDown)
            return _onKey(static_cast<QKeyEvent *>(event), target);
        return false;
    case QEvent::FocusIn:
        // A person who clicked or tabbed into the page before its first frame keeps that focus.
        if (!_focusTaken && watched->isWidgetType() && _page()->isAncestorOf(static_cast<QWidget *>(watched))) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            _focusTaken = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                          || reason == Qt::ShortcutFocusReason;
        }
        return false;
    case QEvent::Paint:
        if (!_firstFrameSeen && watched->isWidgetType() && (watched == this || isAncestorOf(static_cast<QWidget *>(watched)))) {
            _firstFrameSeen = true;
            // The focus is taken once, when the frame is complete, if the page is still shown and
            // the person has not put it somewhere on the page already.
            QTimer::singleShot(0, this, [this] {
                if (isVisible() && !_focusTaken)
                    setFocus(Qt::OtherFocusReason);
                _focusTaken = true;
            });
        }
        return false;
    default:
        return false;
    }
}

bool ScannerListener::_isCodeAtEnter() const
{
    if (buffer.trimmed().isEmpty())
        return false;
    return !_inField || (_keys >= 3 && _lastKeyAt - _firstKeyAt <= readerKeyGapMs * (_keys - 1));
}

bool ScannerListener::_onKey(QKeyEvent *event, Target target)
{
    if (event->isAutoRepeat())
        return false;
    const qint64 at = event->timestamp() ? qint64(event->timestamp()) : steadyMs();
    if (_keys > 0 && at - _lastKeyAt > qint64(_idleTimeout.count()))
        _endByIdle();
    if (event->key() == Qt::Key_Return) {
        // Enter ends a code under way and goes no further; otherwise it is the control's.
        if (!_isCodeAtEnter()) {
            _clear();
            return false;
        }
        _report();
        return true;
    }
    const QString text = event->text();
    if (text.isEmpty() || text.at(0).unicode() < 32)
        return false;
    if (_keys == 0)
        _firstKeyAt = at;
    _lastKeyAt = at;
    ++_keys;
    _inField = _inField || target == Target::textField;
    buffer += text;
    // In a text field the keys are already the field's text; only an Enter makes them a code.
    if (_inField)
        idleTimer.stop();
    else
        _startIdleTimer();
    return false;
}

void ScannerListener::_startIdleTimer()
{
    _idleStartedAt = steadyMs();
    _idleExtended = false;
    idleTimer.start(_idleTimeout);
}

void ScannerListener::_onIdleTimeout()
{
    // A timeout that comes late means the application did not run meanwhile: keys the reader
    // typed in that time may not have been read yet. They get one more idle time to arrive.
    const qint64 late = steadyMs() - _idleStartedAt - qint64(_idleTimeout.count());
    if (late > readerKeyGapMs && !_idleExtended) {
        _idleExtended = true;
        idleTimer.start(_idleTimeout);
        return;
    }
    _endByIdle();
}

void ScannerListener::_clear()
{
    idleTimer.stop();
    buffer.clear();
    _keys = 0;
    _inField = false;
}

void ScannerListener::_endByIdle()
{
    if (_inField)
        _clear();
    else
        _report();
}

void ScannerListener::_report()
{
    const QString code = buffer.trimmed();
    _clear();
    if (!code.isEmpty() && _onScan)
        _onScan(code);
}
