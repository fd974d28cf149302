/*
 * Shows screens in a real page stack and reads back what a user would see: the open dialog, the
 * visible load panel, a picture at two widths. Lookups start from the stack or from a given
 * widget, and the steps that depend on something appearing poll through waitUntil.
 */
#include "screen_window.h"

#include "await_task.h"
#include "screenshot.h"

#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_modal_overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

namespace brixtest {

namespace {
void settleLayouts()
{
    // Handling one layout request can post another for a nested widget, so a single pass may leave
    // sizes stale.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
} // namespace

bool pressButton(QWidget *scope, const QString &label)
{
    QAbstractButton *target = nullptr;
    // The search is repeated on each poll, so a button created later is found. With several
    // matches the last one wins.
    waitUntil([&] {
        for (QAbstractButton *button : scope->findChildren<QAbstractButton *>())
            if (button->text() == label && button->isVisible())
                target = button;
        return target != nullptr;
    });
    if (target)
        QTest::mouseClick(target, Qt::LeftButton);
    return target != nullptr;
}

ScreenWindow::ScreenWindow()
{
    stack->setFirstPage(new QWidget);
    stack->resize(1440, 900);
    stack->show();
    QApplication::setActiveWindow(stack.get());
}

ScreenWindow::~ScreenWindow()
{
    // Destroyed here and not with the members, so that settle() can run what the destruction
    // posts.
    stack.reset();
    settle();
}

BrixalonAlertDialog *ScreenWindow::dialog() const { return BrixalonAlertDialog::openOn(stack.get()); }

BrixalonModalOverlay *ScreenWindow::overlay() const { return BrixalonModalOverlay::openOn(stack.get()); }

QString ScreenWindow::dialogTitle() const
{
    auto *d = dialog();
    auto *title = d ? d->findChild<QLabel *>(QStringLiteral("dialogTitle")) : nullptr;
    return title ? title->text() : QString();
}

QString ScreenWindow::acceptDialog() const
{
    if (!waitUntil([this] { return dialog() != nullptr; }))
        return QStringLiteral("<no dialog>");
    // Read before the press, because the dialog goes away with it.
    const QString text = dialog()->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text();
    pressButton(dialog(), QStringLiteral("Aceptar"));
    waitUntil([this] { return dialog() == nullptr; });
    return text;
}

QString ScreenWindow::face(QWidget *screen)
{
    // isVisible() also needs visible ancestors, so a screen that is itself hidden gives an empty
    // string.
    for (const char *name : {"loadPanelLoading", "loadPanelFailure", "loadPanelEmpty", "loadPanelContent"})
        if (auto *w = screen->findChild<QWidget *>(QLatin1String(name)); w && w->isVisible())
            return QLatin1String(name);
    return QString();
}

void ScreenWindow::shot(const QString &name, bool narrow) const
{
    settleLayouts();
    grabToPng(stack.get(), name);
    if (!narrow)
        return;
    // Restored afterwards, so later steps of the test see the wide layout again.
    const QSize wide = stack->size();
    stack->resize(420, 820);
    settleLayouts();
    grabToPng(stack.get(), name + QStringLiteral("_narrow"));
    stack->resize(wide);
    settleLayouts();
}

} // namespace brixtest
