#pragma once

#include "services/offline/offline_quotation.h"
#include "state/app_states.h"
#include "ui/widgets/brixalon_modal_overlay.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class AppUpdateSettingsCard;
class BrixalonAppBar;

class BrixalonTextField;
class BrixalonTileGrid;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// "Ajustes": the installed version, the connection and its state, the local copy with its
// download, upload and deletion, the quantity per scan and the sign-out.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(const AppStates &states, QWidget *parent = nullptr);

    // dd/MM/yyyy HH:mm in local time; "-" for none.
    static QString _formatLastSync(const std::optional<QDateTime> &time);
    // The shortest text that reads back as `value`, whole numbers with ".0".
    static QString quantityText(double value);
    // A quantity per scan typed by the user ("," as decimal point), or none when it is not a
    // finite number above zero.
    static std::optional<double> parseQuantity(const QString &text);
    // The message for local quotations that an upload left unsent.
    static QString unsentMessage(int count, const QString &lastError);
    // The sign-out question; with pending local quotations, how many stay pending and whose.
    static QString logoutMessage(const std::vector<OfflineQuotation> &queue);

    BrixalonAppBar *appBar() const { return _appBar; }
    AppUpdateSettingsCard *updateCard() const { return _updateCard; }
    QWidget *banner() const { return _banner; }
    QString bannerTitle() const;
    QString bannerText() const;
    // The value shown beside `label` in the connection card or the last-sync row.
    QString rowValue(const QString &label) const;
    QString metricValue(const QString &label) const;
    BrixalonTileGrid *metricGrid() const { return _metrics; }
    QProgressBar *syncProgress() const { return _syncProgress; }
    QPushButton *syncButton() const { return _syncButton; }
    QPushButton *uploadButton() const { return _uploadButton; }
    QPushButton *clearButton() const { return _clearButton; }
    QPushButton *logoutButton() const { return _logoutButton; }
    QPushButton *saveQtyButton() const { return _saveQtyButton; }
    QToolButton *checkConnectionButton() const { return _checkButton; }
    BrixalonTextField *qtyField() const { return _qty; }
    // The busy dialog of a running synchronisation, or nullptr.
    BrixalonModalOverlay *busyDialog() const;

    // The actions of the buttons; each catches and shows its own failures.
    QCoro::Task<> _syncMasterData();
    QCoro::Task<> _uploadPending();
    QCoro::Task<> _clearLocalData();
    QCoro::Task<> _logout();
    QCoro::Task<> _saveQty();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildBanner(QWidget *parent);
    QWidget *_buildConnectionCard(QWidget *parent);
    QWidget *_buildLocalDataCard(QWidget *parent);
    QWidget *_buildScannerCard(QWidget *parent);
    void rebuild();
    void elideBannerText();

    AppStates _states;
    BrixalonAppBar *_appBar;
    QToolButton *_checkButton;
    AppUpdateSettingsCard *_updateCard;
    QWidget *_banner;
    QWidget *_bannerTile;
    QLabel *_bannerTitle;
    QLabel *_bannerText;
    QString _bannerFullText;
    QLabel *_serverValue;
    QLabel *_databaseValue;
    QLabel *_userValue;
    QLabel *_deviceValue;
    QLabel *_lastSyncValue;
    QPushButton *_logoutButton;
    BrixalonTileGrid *_metrics;
    QProgressBar *_syncProgress;
    QPushButton *_syncButton;
    QPushButton *_uploadButton;
    QPushButton *_clearButton;
    BrixalonTextField *_qty;
    QPushButton *_saveQtyButton;
    ScreenTasks _tasks{this};
};
