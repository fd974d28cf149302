#pragma once

#include <QPoint>
#include <QString>

class QWidget;

// Input as a keyboard and a mouse deliver it. Keys go to the widget that has the focus when
// each key is pressed (else the active window); clicks enter through the window at a
// position, so the window picks the widget under it and every application-wide event filter
// and focus rule sees the press. `QTest::keyClicks(widget, ...)` reaches `widget` even when
// it has no focus: a test of focus-dependent behaviour uses these instead.
namespace brixtest {

// Where a key pressed now would go.
QWidget *keyTarget();

// Types `text` key by key, the events' time stamps `msPerKey` apart (no real wait).
void typeAsPerson(const QString &text, int msPerKey = 60);
// A keyboard-wedge reader: the code's keys 5 ms apart, then Return unless `withReturn` is false.
void scanAsReader(const QString &code, bool withReturn = true);
// One key with its modifiers, pressed and released.
void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A press and release at `localPos` of `widget` (its centre when null), through its window.
void clickOn(QWidget *widget, QPoint localPos = {}, Qt::MouseButton button = Qt::LeftButton);

// A click into `field`, then a wait until it has the focus; false when the focus never came.
[[nodiscard]] bool clickInto(QWidget *field);
// Replaces the text of `field` as a person does: a click into it, Ctrl+A, then the keys of
// `text` (Delete when `text` is empty). False, with nothing typed, when the focus never came.
[[nodiscard]] bool typeInto(QWidget *field, const QString &text);

} // namespace brixtest
