#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>

// The top-level window of the host: loads the application library from the data
// folder beside the executable and hands it the content area.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    // The outer window's origin and size, in logical pixels.
    static constexpr int kOriginX = 10;
    static constexpr int kOriginY = 10;
    static constexpr int kWidth = 1440;
    static constexpr int kHeight = 900;
    // Without a first frame by then, the window is shown anyway so that it can be closed.
    static constexpr std::chrono::milliseconds kFirstFrameDeadline{30000};

    HostWindow();
    ~HostWindow() override;

    // The "data" folder next to the executable at `executableDir`, as an absolute path.
    static QString dataDirFor(const QString &executableDir);
    // The file name of the application library inside the data folder.
    static QString libraryFileName();

    // Loads the library from exactly `dataDir` and starts it. On failure returns false
    // and leaves a Spanish message in `errorText()`.
    bool start(const QString &dataDir, const QStringList &arguments);
    void setFirstFrameDeadline(std::chrono::milliseconds deadline);

    QString errorText() const { return _error; }
    QString loadedLibraryPath() const { return _libraryPath; }
    bool firstFrameShown() const { return _firstFrameShown; }
    QWidget *content() const { return _content; }

signals:
    void firstFrame();

private:
    static void _onFirstFrame(void *self);
    void _onFirstFrameLate();

    QWidget *_content = nullptr;
    QTimer _firstFrameDeadline;
    QString _libraryPath;
    QString _error;
    bool _firstFrameShown = false;
    // With BRIXALON_FIRST_FRAME_EXIT set, the first frame prints its time since this window
    // was made ("first_frame_ms: <ms>") and ends the program.
    bool _exitAfterFirstFrame = false;
    QElapsedTimer _sinceCreated;
};
