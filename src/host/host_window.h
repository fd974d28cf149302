#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <QWidget>

// The top-level window of the host: loads the application library from the data
// folder beside the executable and hands it the content area.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOriginX = 10;
    static constexpr int kOriginY = 10;
    static constexpr int kWidth = 1440;
    static constexpr int kHeight = 900;

    HostWindow();
    ~HostWindow() override;

    // The "data" folder next to the executable at `executableDir`, as an absolute path.
    static QString dataDirFor(const QString &executableDir);
    // The file name of the application library inside the data folder.
    static QString libraryFileName();

    // Loads the library from exactly `dataDir` and starts it. On failure returns false
    // and leaves a Spanish message in `errorText()`.
    bool start(const QString &dataDir, const QStringList &arguments);

    QString errorText() const { return _error; }
    QString loadedLibraryPath() const { return _library.fileName(); }
    bool firstFrameShown() const { return _firstFrameShown; }
    QWidget *content() const { return _content; }

signals:
    void firstFrame();

private:
    static void _onFirstFrame(void *self);

    QWidget *_content = nullptr;
    QLibrary _library;
    QString _error;
    bool _firstFrameShown = false;
};
