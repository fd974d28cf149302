/*
 * Gives tests ways to run Qt's pending events, let time pass, redirect the home variables and save
 * a widget's picture. quietFor ends with settle, so deletions posted during the pause are carried
 * out before it returns.
 */
#include "await_task.h"
#include "screenshot.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace brixtest {

void settle()
{
    // Each round may post more (a deletion that schedules another); a few rounds drain it.
    for (int round = 0; round < 8; ++round) {
        // processEvents alone does not carry out deferred deletions here, so they are sent by type
        // first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void quietFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    settle();
}

static const QByteArray kHomeVariables[] = {"LOCALAPPDATA", "APPDATA", "HOME"};

TempHome::TempHome()
{
    for (const QByteArray &name : kHomeVariables) {
        // An unset variable is saved as nullopt, not as an empty value, so the destructor can
        // unset it again.
        if (qEnvironmentVariableIsSet(name.constData()))
            _saved[name] = qgetenv(name.constData());
        else
            _saved[name] = std::nullopt;
        qputenv(name.constData(), _dir.path().toUtf8());
    }
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : _saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QString grabToPng(QWidget *widget, const QString &name)
{
    const QString dir = QStringLiteral(BRIX_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

} // namespace brixtest
