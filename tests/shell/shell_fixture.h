#pragma once

// The whole application over the stand-in server: a temporary home, an in-memory secret
// store (optionally slow, so the start-up load takes a while), the test clock, and the root
// view in a 1440 x 900 window. The update portal points at a closed loopback port.

#include "main/app_bootstrap.h"
#include "main/brixalon_ventas_app.h"
#include "services/device/secret_store.h"
#include "state/sales_session_provider.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/page_stack.h"

#include "await_task.h"
#include "screenshot.h"
#include "session_fixture.h"
#include "temp_home.h"

#include <QApplication>
#include <QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>

namespace shelltest {

// Answers like the memory store, each read after `delayMs`.
class SlowSecretStore : public SecretStore {
public:
    SlowSecretStore(std::shared_ptr<MemorySecretStore> inner, int delayMs) : _inner(std::move(inner)), _delayMs(delayMs) { }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        auto inner = _inner;
        co_await QCoro::sleepFor(std::chrono::milliseconds(_delayMs));
        co_return co_await inner->read(key);
    }
    QCoro::Task<void> write(QString key, QString secret) override { return _inner->write(key, secret); }
    QCoro::Task<void> remove(QString key) override { return _inner->remove(key); }

private:
    std::shared_ptr<MemorySecretStore> _inner;
    int _delayMs;
};

class ShellApp {
public:
    ShellApp() = default;
    ~ShellApp()
    {
        app.reset();
        brixtest::settle();
    }

    SalesSessionProvider::Clock clock()
    {
        return [this] { return now; };
    }

    // Saves `config` as a previous run would: a sign-in, and a sign-out when asked.
    void saveConnection(const BrixalonConnectionConfig &config, bool signedOut = false)
    {
        auto earlier = std::make_unique<SalesSessionProvider>(secrets, clock());
        brixtest::await(earlier->init());
        brixtest::await(earlier->login(config));
        if (signedOut)
            brixtest::await(earlier->logout());
        earlier.reset();
        brixtest::settle();
        now = now.addSecs(120);
    }

    // Builds and shows the root view; `secretDelayMs` slows the start-up's password read.
    void start(QSize size = {1440, 900}, int secretDelayMs = 0)
    {
        std::shared_ptr<SecretStore> store = secrets;
        if (secretDelayMs > 0)
            store = std::make_shared<SlowSecretStore>(secrets, secretDelayMs);
        AppUpdateConfig update;
        update.portal = QUrl(QStringLiteral("https://127.0.0.1:1"));
        app = std::make_unique<BrixalonVentasApp>(std::make_unique<SalesSessionProvider>(store, clock()), update);
        app->resize(size);
        app->show();
        QApplication::setActiveWindow(app.get());
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    }

    SalesSessionProvider &session() const { return *app->sessionProvider(); }
    AppBootstrap *bootstrap() const { return app->bootstrap(); }
    AppBootstrap::View view() const { return bootstrap()->currentView(); }
    template <typename T> T *shown() const { return qobject_cast<T *>(bootstrap()->currentWidget()); }
    bool waitForView(AppBootstrap::View wanted) const
    {
        return brixtest::waitUntil([&] { return view() == wanted; });
    }
    // The alert dialog open over the window, if any.
    BrixalonAlertDialog *dialog() const { return BrixalonAlertDialog::openOn(app.get()); }
    bool waitForDialog() const
    {
        return brixtest::waitUntil([&] { return dialog() != nullptr; });
    }
    // Presses the dialog's button labelled `label`.
    static bool press(QWidget *dialog, const QString &label)
    {
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == label) {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        return false;
    }
    static QString dialogText(QWidget *dialog)
    {
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }

    brixtest::TempHome home;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
    std::unique_ptr<BrixalonVentasApp> app;
};

} // namespace shelltest
