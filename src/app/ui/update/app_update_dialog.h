#pragma once

#include "services/update/app_update_config.h"
#include "services/update/app_update_release.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

// The modal dialog of one release: offers it, downloads the installer with progress and
// starts the installation. A mandatory release cannot be postponed or closed.
class AppUpdateDialog : public QDialog {
    Q_OBJECT
public:
    AppUpdateDialog(AppUpdateConfig config, AppUpdateRelease release, QWidget *parent = nullptr);

    bool busy() const;
    // Number of times the view was brought up to date (progress reports that change nothing do not count).
    int redrawCount() const { return _redraws; }

    // The download's reports; also what a test drives.
    void onProgress(double fraction);
    void onRetry(int retry);

    static QString _formatBytes(qint64 bytes);

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *_buildHeader();
    QScrollArea *_buildBody();
    QScrollArea *_buildStatus();
    QWidget *_buildButtons();
    bool canClose() const;
    void _redraw();
    void _mainPressed();
    QCoro::Task<> _downloadAndInstall();
    QCoro::Task<> _install();

    AppUpdateConfig _config;
    AppUpdateRelease _release;

    std::optional<double> _progress;
    std::optional<QString> _installerPath;
    std::optional<QString> _errorText;
    bool _installing = false;
    bool _retrying = false;
    // The installer runs and the application is about to end: nothing may start another one.
    bool _installerStarted = false;
    int _redraws = 0;

    QScrollArea *_statusArea;
    QLabel *_sizeLabel;
    QProgressBar *_downloadBar;
    QLabel *_downloadLabel;
    QProgressBar *_installBar;
    QLabel *_installLabel;
    QLabel *_errorLabel;
    QPushButton *_laterButton;
    QPushButton *_mainButton;
};
