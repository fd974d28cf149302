#pragma once

// The screens under test on real widgets: a 1440 x 900 window whose page stack shows them, and
// readers of what the window shows.

#include "snack_watch.h"
#include "ui/widgets/page_stack.h"

#include <QString>
#include <QStringList>

#include <memory>

class BrixalonAlertDialog;
class BrixalonModalOverlay;
class QWidget;

namespace brixtest {

// Clicks the visible button labelled `label` in `scope`, once it shows; false when none did.
bool pressButton(QWidget *scope, const QString &label);

struct ScreenWindow {
    ScreenWindow();
    ~ScreenWindow();
    ScreenWindow(const ScreenWindow &) = delete;
    ScreenWindow &operator=(const ScreenWindow &) = delete;

    template <typename Screen> Screen *push(Screen *screen)
    {
        stack->push(screen);
        return screen;
    }

    BrixalonAlertDialog *dialog() const;
    BrixalonModalOverlay *overlay() const;
    // The title of the open alert dialog, or empty.
    QString dialogTitle() const;
    // Waits for the alert dialog, returns its message and closes it with "Aceptar".
    QString acceptDialog() const;
    static bool press(QWidget *scope, const QString &label) { return pressButton(scope, label); }

    // The shown face of the load panel of `screen` ("loadPanelContent", ...), or empty.
    static QString face(QWidget *screen);

    // Lets pending layouts run, then grabs the window for review: "<name>" at 1440 px and, with
    // `narrow`, "<name>_narrow" at 420 px.
    void shot(const QString &name, bool narrow = true) const;

    std::unique_ptr<PageStack> stack = std::make_unique<PageStack>();
    SnackWatch snacks{stack.get()};
};

} // namespace brixtest
