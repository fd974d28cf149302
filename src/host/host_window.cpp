#include "host_window.h"

#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

#include <vector>

namespace {
using EntryPoint = int (*)(QWidget *, int, const char *const *, void (*)(void *), void *);
constexpr const char *kEntrySymbol = "brixalon_app_main";
} // namespace

HostWindow::HostWindow()
{
    setWindowTitle(QStringLiteral("BRIXALON Ventas"));
    setGeometry(kOriginX, kOriginY, kWidth, kHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _content = new QWidget(this);
    _content->setObjectName("hostContent");
    layout->addWidget(_content);
}

HostWindow::~HostWindow()
{
    // The content's widgets come from the library: destroy them before it can unload.
    delete _content;
    _content = nullptr;
}

QString HostWindow::dataDirFor(const QString &executableDir)
{
    return QDir::cleanPath(QFileInfo(executableDir).absoluteFilePath() + QStringLiteral("/data"));
}

QString HostWindow::libraryFileName()
{
    return QStringLiteral(BRIX_APP_LIBRARY_FILE);
}

bool HostWindow::start(const QString &dataDir, const QStringList &arguments)
{
    const QString path = QDir(dataDir).absoluteFilePath(libraryFileName());
    if (!QFileInfo::exists(path)) {
        _error = QStringLiteral("No se encontró la biblioteca de la aplicación en %1").arg(path);
        return false;
    }
    _library.setFileName(path);
    _library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!_library.load()) {
        _error = QStringLiteral("No se pudo cargar la biblioteca de la aplicación %1: %2")
                     .arg(path, _library.errorString());
        return false;
    }
    auto entry = reinterpret_cast<EntryPoint>(_library.resolve(kEntrySymbol));
    if (!entry) {
        _error = QStringLiteral("La biblioteca %1 no tiene el punto de entrada %2")
                     .arg(path, QString::fromLatin1(kEntrySymbol));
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
    return true;
}

void HostWindow::_onFirstFrame(void *self)
{
    auto *window = static_cast<HostWindow *>(self);
    if (window->_firstFrameShown)
        return;
    window->_firstFrameShown = true;
    window->show();
    emit window->firstFrame();
}
