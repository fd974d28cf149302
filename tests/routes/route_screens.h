#pragma once

// The route screens on real widgets: a signed-in route world in the screen window, a position
// source the test chooses and readers of what shows.

#include "route_world.h"

#include <standin/customer_module.h>

#include "nmea_replay.h"
#include "screen_window.h"

#include "services/device/route_position_source.h"
#include "state/app_states.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/load_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace routetest {

// A position source that never has a fix (this machine's situation).
inline RoutePositionSource noFixSource()
{
    return RoutePositionSource([](QObject *) -> QGeoPositionInfoSource * { return nullptr; });
}

struct Screens : brixtest::ScreenWindow {
    explicit Screens(brixtest::SessionServerOptions options = routeUser(), bool routeModule = true)
        : w(std::move(options), routeModule)
    {
        standin::installCustomerModule(w.srv.server, {kToday, true});
        RoutePositionSource::installForScreens(noFixSource());
    }
    ~Screens()
    {
        // The screens go before the world they read.
        stack.reset();
        brixtest::settle();
        RoutePositionSource::installForScreens(std::nullopt);
    }

    AppStates states() const { return AppStates{w.h.provider.get(), w.routes.get(), nullptr, {}}; }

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
