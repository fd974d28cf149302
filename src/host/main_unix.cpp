/*
 * Starts the Qt application, hands the host window its data folder and arguments, and exits with 1
 * if that fails.
 */
#include "host_window.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BRIXALON Ventas"));

    // Everything after the program name goes to the application logic.
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();

    // Declared after the application, so it is destroyed while the application still exists.
    HostWindow window;
    if (!window.start(HostWindow::dataDirFor(QCoreApplication::applicationDirPath()), arguments)) {
        std::fprintf(stderr, "%s\n", window.errorText().toLocal8Bit().constData());
        return 1;
    }
    return app.exec();
}
