#include "host_window.h"

#include "app_library.h"
#include "main/app_entry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>
#include <QtDebug>

#include <cstdio>
#include <vector>

namespace {
using EntryPoint = decltype(&brixalon_app_main);
} // namespace

HostWindow::HostWindow()
{
    _sinceCreated.start();
    _exitAfterFirstFrame = qEnvironmentVariableIsSet("BRIXALON_FIRST_FRAME_EXIT");
    setWindowTitle(QStringLiteral("BRIXALON Ventas"));
    // Origin and size are the outer window's, frame included. The native window is made now so
    // that the platform can tell its frame: Windows knows it before the window is shown, while a
    // window manager that frames the window only when it maps it leaves the size to the content.
    move(kOriginX, kOriginY);
    winId();
    const QMargins frame = windowHandle()->frameMargins();
    resize(kWidth - frame.left() - frame.right(), kHeight - frame.top() - frame.bottom());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _content = new QWidget(this);
    _content->setObjectName("hostContent");
    layout->addWidget(_content);

    _firstFrameDeadline.setSingleShot(true);
    _firstFrameDeadline.setInterval(kFirstFrameDeadline);
    connect(&_firstFrameDeadline, &QTimer::timeout, this, &HostWindow::_onFirstFrameLate);
}

HostWindow::~HostWindow()
{
    // The content's widgets come from the library: destroy them before it can unload.
    delete _content;
    _content = nullptr;
    // The session ends its calls in flight on the next turn of the event loop, which has
    // stopped by now, and work that waits on the thread pool goes on once the pool's jobs end:
    // run that turn, the pool's completions and the deletions they leave, so no connection (and
    // no network thread under it) outlives the window into the program's exit.
    QCoreApplication::sendPostedEvents();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString HostWindow::dataDirFor(const QString &executableDir)
{
    return QDir::cleanPath(QFileInfo(executableDir).absoluteFilePath() + QStringLiteral("/data"));
}

QString HostWindow::libraryFileName() { return QStringLiteral(BRIX_APP_LIBRARY_FILE); }

bool HostWindow::start(const QString &dataDir, const QStringList &arguments)
{
    const QString path = QDir(dataDir).absoluteFilePath(libraryFileName());
    if (!QFileInfo::exists(path)) {
        _error = QStringLiteral("No se encontró la biblioteca de la aplicación en %1").arg(path);
        return false;
    }
    const AppLibraryLoad library = loadAppLibrary(path, BRIX_APP_ENTRY_SYMBOL);
    if (!library.loaded) {
        _error = QStringLiteral("No se pudo cargar la biblioteca de la aplicación %1: %2").arg(path, library.reason);
        return false;
    }
    _libraryPath = path;
    auto entry = reinterpret_cast<EntryPoint>(library.entry);
    if (!entry) {
        _error =
            QStringLiteral("La biblioteca %1 no tiene el punto de entrada %2").arg(path, QStringLiteral(BRIX_APP_ENTRY_SYMBOL));
        return false;
    }

    std::vector<QByteArray> utf8;
    utf8.reserve(arguments.size());
    for (const QString &a : arguments)
        utf8.push_back(a.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &a : utf8)
        argv.push_back(a.constData());

    const int rc = entry(_content, int(argv.size()), argv.data(), &HostWindow::_onFirstFrame, this);
    if (rc != 0) {
        _error = QStringLiteral("La aplicación no pudo iniciar (código %1)").arg(rc);
        return false;
    }
    // Paint the content once off-screen; the window appears when that frame is reported.
    _content->resize(size());
    _content->grab();
    if (!_firstFrameShown)
        _firstFrameDeadline.start();
    return true;
}

void HostWindow::setFirstFrameDeadline(std::chrono::milliseconds deadline) { _firstFrameDeadline.setInterval(deadline); }

void HostWindow::_onFirstFrameLate()
{
    if (_firstFrameShown)
        return;
    qWarning().noquote() << QStringLiteral("La aplicación no informó su primer cuadro en %1 ms; la ventana se muestra "
                                           "igualmente para que se pueda cerrar")
                                .arg(_firstFrameDeadline.interval());
    show();
}

void HostWindow::_onFirstFrame(void *self)
{
    auto *window = static_cast<HostWindow *>(self);
    if (window->_firstFrameShown)
        return;
    window->_firstFrameShown = true;
    window->_firstFrameDeadline.stop();
    window->show();
    if (window->_exitAfterFirstFrame) {
        std::printf("first_frame_ms: %.1f\n", double(window->_sinceCreated.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    emit window->firstFrame();
}
