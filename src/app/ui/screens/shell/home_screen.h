#pragma once

#include "state/app_states.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QColor>
#include <QWidget>

#include <functional>

class BrixalonAppBar;
class BrixalonHeaderBand;
class BrixalonHeaderPill;
class BrixalonTileGrid;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

// The hub once signed in or working from the local copy: the header band, three counters
// of the local copy and the module tiles, all rebuilt from the session object whenever it
// notifies.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(const AppStates &states, QWidget *parent = nullptr);

    // Module grid: 4 columns from 1220 px, 3 from 900, 2 from 620, else 1.
    static int moduleColumnsForWidth(int width);
    // Metric grid: 2 columns below 720 px, else 3.
    static int metricColumnsForWidth(int width);
    // "Sesión BRIXALON · Base <db>", or "Sesión BRIXALON" for a blank or missing database.
    static QString databaseLine(const SalesSessionProvider &session);

    // Runs the online check with the refresh indicator shown until it ends (F5, the refresh
    // button). A refresh already running is joined, not repeated.
    QCoro::Task<> refresh();
    bool refreshing() const { return _tasks.isBusy(); }

    BrixalonAppBar *appBar() const { return _appBar; }
    BrixalonHeaderBand *header() const { return _header; }
    BrixalonHeaderPill *pendingPill() const { return _pendingPill; }
    QWidget *refreshIndicator() const { return _refreshIndicator; }
    QPushButton *refreshButton() const { return _refreshButton; }
    QToolButton *checkConnectionButton() const { return _checkButton; }
    QToolButton *settingsButton() const { return _settingsButton; }
    BrixalonTileGrid *metricGrid() const { return _metrics; }
    BrixalonTileGrid *moduleGrid() const { return _modules; }
    // Titles of the module tiles shown, in order.
    QStringList moduleTitles() const;
    // The module tile with `title`, or nullptr.
    QWidget *moduleTile(const QString &title) const;
    // Value and tone colour of the metric tile labelled `label`.
    QString metricValue(const QString &label) const;
    QColor metricColor(const QString &label) const;

    static QColor warnColor() { return QColor(0xE7, 0x65, 0x00); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void updateSizes();
    // The refresh badge while a refresh runs.
    void showRefreshing();
    void openSettings();
    void push(QWidget *page);

    AppStates _states;
    BrixalonAppBar *_appBar;
    QToolButton *_checkButton;
    QToolButton *_settingsButton;
    QScrollArea *_scroll;
    QWidget *_column;
    BrixalonHeaderBand *_header;
    BrixalonHeaderPill *_pendingPill;
    QPushButton *_refreshButton;
    QWidget *_refreshIndicator;
    BrixalonTileGrid *_metrics;
    BrixalonTileGrid *_modules;
    ScreenTasks _tasks{this};
};
