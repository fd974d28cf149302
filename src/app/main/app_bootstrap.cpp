#include "main/app_bootstrap.h"

#include "state/sales_session_provider.h"
#include "ui/screens/shell/home_screen.h"
#include "ui/screens/shell/login_screen.h"
#include "ui/screens/shell/reconnecting_screen.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_spinner.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/screen_tasks.h"

#include <QTimer>
#include <QVBoxLayout>

namespace {
// A page without title bar holding only a centred spinner.
QWidget *spinnerPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("StartupSpinner"));
    page->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new BrixalonSpinner(44, 4, {}, page), 0, Qt::AlignCenter);
    return page;
}
} // namespace

AppBootstrap::AppBootstrap(const AppStates &states, QWidget *parent) : QWidget(parent), _states(states)
{
    setObjectName(QStringLiteral("AppBootstrap"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _current = make(View::spinner);
    layout->addWidget(_current);
    // Like a frame, one rebuild follows the notifications of one turn of the event loop: the
    // start-up load's notification and the automatic sign-in's start arrive together, and the
    // login screen never comes up between the spinner and the reconnecting screen.
    connect(_states.session, &SalesSessionProvider::changed, this, [this] {
        if (_rebuildScheduled)
            return;
        _rebuildScheduled = true;
        QTimer::singleShot(0, this, [this] {
            _rebuildScheduled = false;
            rebuild();
        });
    });
    rebuild();
}

AppBootstrap::View AppBootstrap::chooseView(const SalesSessionProvider &s, bool changeCredentialsChosen)
{
    if (!s.initialized())
        return View::spinner;
    if (s.session() && s.rpcClient())
        return View::home;
    if (!s.userLoggedOutExplicitly() && s.canWorkOffline())
        return View::home;
    if (s.userLoggedOutExplicitly() || !s.autoLoginInProgress() || changeCredentialsChosen)
        return View::login;
    return View::reconnecting;
}

QWidget *AppBootstrap::make(View view)
{
    switch (view) {
    case View::spinner:
        return spinnerPage();
    case View::home:
        return new HomeScreen(_states);
    case View::login:
        return new LoginScreen(_states);
    case View::reconnecting: {
        const auto &config = _states.session->connectionConfig();
        return new ReconnectingScreen(config ? config->baseUrl : QString(), [this] {
            _changeCredentialsChosen = true;
            _states.session->cancelAutoLogin();
            rebuild();
        });
    }
    }
    return nullptr;
}

QCoro::Task<> AppBootstrap::announceDamagedFiles()
{
    QPointer<AppBootstrap> self(this);
    if (const auto &recovery = _states.session->offlineQueueRecovery()) {
        const QString message = offlineQueueRecoveryMessage(*recovery);
        co_await showInfoDialog(this, QStringLiteral("Cotizaciones locales recuperadas"), message);
        if (!self)
            co_return;
    }
    if (_states.session->offlineProductsDamaged()) {
        const QString message = QStringLiteral("La copia local de productos está dañada; se descargará de nuevo al conectar.");
        co_await showInfoDialog(this, QStringLiteral("Copia local dañada"), message);
    }
}

void AppBootstrap::rebuild()
{
    const SalesSessionProvider &session = *_states.session;
    // Told once each time the copy becomes another server's (a sign-in elsewhere, or a start
    // after one).
    if (session.offlineCopyWithheld() && !_withheldAnnounced) {
        _withheldAnnounced = true;
        QTimer::singleShot(0, this, [this] {
            ScreenTasks::launch(showInfoDialog(this, QStringLiteral("Copia local de otro servidor"),
                                               QStringLiteral("La copia local es de otro servidor; se descargará de nuevo.")));
        });
    }
    _withheldAnnounced = _withheldAnnounced && session.offlineCopyWithheld();
    if (session.initialized() && !_damageAnnounced && (session.offlineQueueRecovery() || session.offlineProductsDamaged())) {
        _damageAnnounced = true;
        QTimer::singleShot(0, this, [this] { ScreenTasks::launch(announceDamagedFiles()); });
    }
    // Once the form was shown, later automatic attempts run behind it.
    const View next = chooseView(*_states.session, _changeCredentialsChosen || _formShown);
    _formShown = _formShown || next == View::login;
    if (next == _view && _current)
        return;
    // The same kind of view keeps its state; another kind replaces it. The old one may be
    // inside one of its own slots, so it goes later.
    QWidget *old = _current;
    _view = next;
    _current = make(next);
    // Shown in place of a page, the view is named as a page is.
    PageStack::nameByTitle(_current);
    layout()->addWidget(_current);
    if (old) {
        layout()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    _current->show();
    Q_EMIT viewChanged(next);
}
