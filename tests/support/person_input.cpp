/*
 * Turns typing, scanning and clicking into window-system events, delivered synchronously to the
 * window that holds the target widget. Typed text goes through typeKeys, which sends a press and a
 * release per character through keyEvent; clicks go through clickOn. Both take their times from
 * nextStamp, whose counter is shared, so a test's keys and clicks lie on one time line. typeInto
 * combines the two, and types only after the click has brought the focus.
 */
#include "person_input.h"

#include "await_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>

namespace brixtest {
namespace {

using Sync = QWindowSystemInterface::SynchronousDelivery;

// Event time in milliseconds: never behind the real clock, never going back.
ulong nextStamp(int advanceMs)
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    static ulong last = 0;
    // With last at 100 and an advance of 60, a clock at 40 gives max(160, 41) = 160, while a clock
    // at 500 gives 501. An advance of 0 may repeat the previous stamp.
    last = std::max<ulong>(last + ulong(advanceMs), ulong(clock.elapsed()) + 1);
    return last;
}

QWindow *windowFor(QWidget *target)
{
    if (!target)
        return nullptr;
    QWidget *top = target->window();
    // A widget that has no native window yet has a null handle; winId() creates the window.
    if (!top->windowHandle())
        top->winId();
    return top->windowHandle();
}

int keyOf(QChar c)
{
    if (c == QLatin1Char('\n'))
        return Qt::Key_Return;
    // Qt's codes for letters are those of the capitals, so 'a' and 'A' both give Key_A. The case
    // survives only in the event's text.
    const QKeySequence seq(QString(c.toUpper()));
    return seq.isEmpty() ? int(c.unicode()) : seq[0].key();
}

void keyEvent(int key, Qt::KeyboardModifiers modifiers, const QString &text, int advanceMs)
{
    QWindow *window = windowFor(keyTarget());
    if (!window)
        return;
    const ulong pressed = nextStamp(advanceMs);
    QWindowSystemInterface::handleKeyEvent<Sync>(window, pressed, QEvent::KeyPress, key, modifiers, text);
    // The release goes to wherever the focus is now: the press may have moved it.
    if (QWindow *now = windowFor(keyTarget()))
        QWindowSystemInterface::handleKeyEvent<Sync>(now, nextStamp(0), QEvent::KeyRelease, key, modifiers, text);
    QApplication::processEvents();
}

void typeKeys(const QString &text, int msPerKey)
{
    for (QChar c : text) {
        const bool enter = c == QLatin1Char('\n');
        keyEvent(keyOf(c), Qt::NoModifier, enter ? QStringLiteral("\r") : QString(c), msPerKey);
    }
}

} // namespace

QWidget *keyTarget()
{
    if (QWidget *focused = QApplication::focusWidget())
        return focused;
    return QApplication::activeWindow();
}

void typeAsPerson(const QString &text, int msPerKey) { typeKeys(text, msPerKey); }

void scanAsReader(const QString &code, bool withReturn)
{
    typeKeys(code, 5);
    if (withReturn)
        keyEvent(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), 5);
}

void pressKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Other keys carry no text, so Ctrl+A from typeInto arrives as a shortcut and not as a letter.
    QString text;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        text = QStringLiteral("\r");
    else if (key == Qt::Key_Escape)
        text = QString(QChar(0x1b));
    else if (key == Qt::Key_Space)
        text = QStringLiteral(" ");
    keyEvent(key, modifiers, text, 60);
}

void clickOn(QWidget *widget, QPoint localPos, Qt::MouseButton button)
{
    QWindow *window = windowFor(widget);
    if (!window)
        return;
    // QPoint(0, 0) counts as null, so it selects the centre.
    const QPoint at = localPos.isNull() ? widget->rect().center() : localPos;
    const QPointF inWindow = widget->mapTo(widget->window(), at);
    const QPointF global = widget->mapToGlobal(at);
    QWindowSystemInterface::handleMouseEvent<Sync>(window, nextStamp(60), inWindow, global, button, button,
                                                   QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Sync>(window, nextStamp(60), inWindow, global, Qt::NoButton, button,
                                                   QEvent::MouseButtonRelease);
    QApplication::processEvents();
}

bool clickInto(QWidget *field)
{
    clickOn(field);
    return waitUntil([field] { return field->hasFocus(); });
}

bool typeInto(QWidget *field, const QString &text)
{
    if (!clickInto(field))
        return false;
    // With everything selected the first key replaces the old text; an empty text has no such key,
    // hence Delete.
    pressKey(Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        pressKey(Qt::Key_Delete);
    else
        typeAsPerson(text);
    return true;
}

} // namespace brixtest
