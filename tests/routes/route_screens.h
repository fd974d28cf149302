#pragma once

// The route screens on real widgets: a signed-in route world, a 1440 x 900 window whose page
// stack shows the screens, a position source the test chooses and readers of what shows.

#include "route_world.h"

#include <standin/customer_module.h>

#include "nmea_replay.h"
#include "screenshot.h"

#include "services/device/route_position_source.h"
#include "state/app_states.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace routetest {

// A position source that never has a fix (this machine's situation).
inline RoutePositionSource noFixSource()
{
    return RoutePositionSource([](QObject *) -> QGeoPositionInfoSource * { return nullptr; });
}

struct Screens {
    explicit Screens(brixtest::SessionServerOptions options = routeUser(), bool routeModule = true)
        : w(std::move(options), routeModule)
    {
        standin::installCustomerModule(w.srv.server, {kToday, true});
        RoutePositionSource::installForScreens(noFixSource());
        stack->setFirstPage(new QWidget);
        stack->resize(1440, 900);
        stack->show();
        QApplication::setActiveWindow(stack.get());
        QObject::connect(BrixalonSnackHost::forWindow(stack.get()), &BrixalonSnackHost::noteShown, stack.get(),
                         [this](const QString &message) { snacks << message; });
    }
    ~Screens()
    {
        stack.reset();
        brixtest::settle();
        RoutePositionSource::installForScreens(std::nullopt);
    }

    AppStates states() const { return AppStates{w.h.provider.get(), w.routes.get(), nullptr, {}}; }

    template <typename Screen> Screen *push(Screen *screen)
    {
        stack->push(screen);
        return screen;
    }

    BrixalonAlertDialog *dialog() const { return BrixalonAlertDialog::openOn(stack.get()); }
    // The title of the open alert dialog, or empty.
    QString dialogTitle() const
    {
        auto *d = dialog();
        auto *title = d ? d->findChild<QLabel *>(QStringLiteral("dialogTitle")) : nullptr;
        return title ? title->text() : QString();
    }
    // Clicks the visible button labelled `label` in `scope`, once it shows.
    static bool press(QWidget *scope, const QString &label)
    {
        QAbstractButton *target = nullptr;
        brixtest::waitUntil([&] {
            for (QAbstractButton *button : scope->findChildren<QAbstractButton *>())
                if (button->text() == label && button->isVisible())
                    target = button;
            return target != nullptr;
        });
        if (target)
            QTest::mouseClick(target, Qt::LeftButton);
        return target != nullptr;
    }
    bool waitForSnack(const QString &message) const
    {
        return brixtest::waitUntil([&] { return snacks.contains(message); });
    }

    // The face of the panel of `screen` that is shown.
    static QString face(QWidget *screen)
    {
        for (const char *name : {"loadPanelLoading", "loadPanelFailure", "loadPanelEmpty", "loadPanelContent"})
            if (auto *w = screen->findChild<QWidget *>(QLatin1String(name)); w && w->isVisible())
                return QLatin1String(name);
        return QString();
    }

    // Grabs the window for review at 1440 px and at 420 px ("<name>_narrow").
    void shot(const QString &name) const
    {
        const auto settle = [] {
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        };
        settle();
        brixtest::grabToPng(stack.get(), name);
        const QSize wide = stack->size();
        stack->resize(420, 820);
        settle();
        brixtest::grabToPng(stack.get(), name + QStringLiteral("_narrow"));
        stack->resize(wide);
        settle();
    }

    // The session object's online check fails once, then the server answers again.
    void goOffline()
    {
        w.srv.server.addFault("res.users/read", standin::Fault::drop().always());
        brixtest::await(w.h.provider->forceCheckOnline());
        w.srv.server.clearFaults();
        w.srv.server.clearLog();
    }
    void goOnline() { brixtest::await(w.h.provider->forceCheckOnline()); }

    size_t count(const std::string &target) const { return w.srv.server.requestsTo(target).size(); }

    World w;
    std::unique_ptr<PageStack> stack = std::make_unique<PageStack>();
    QStringList snacks;
};

// Fills the visit dialog once it is open (the type's chip, the note, the photo wish) and saves it.
inline bool saveVisitDialog(const Screens &s, const char *type, const QString &note = {}, bool photo = false)
{
    if (!brixtest::waitUntil([&] { return s.dialog() != nullptr; }))
        return false;
    auto *dialog = s.dialog();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("visitType:") + QLatin1String(type)), Qt::LeftButton);
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("Nota"))->setPlainText(note);
    if (photo)
        dialog->findChild<QCheckBox *>(QStringLiteral("visitPhoto"))->setChecked(true);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("visitSave")), Qt::LeftButton);
    return true;
}

// The visible texts of the labels named `name` under `scope`.
inline QStringList labelTexts(const QWidget *scope, const QString &name)
{
    QStringList texts;
    for (const QLabel *label : scope->findChildren<QLabel *>(name))
        if (label->isVisibleTo(scope->window()))
            texts << label->text();
    return texts;
}

} // namespace routetest
