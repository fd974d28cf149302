#pragma once

#include "services/offline/offline_quotation.h"
#include "state/quotation_records.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QSet>

#include <vector>

class AppSearchField;
class BrixalonCard;
class BrixalonDropDown;
class Debouncer;
class LoadPanel;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The salesperson's quotations: the server's orders in one state that match the search, and
// the quotations kept on the device (never filtered by state). Creates a quotation on the
// server when online, on the device otherwise; uploads the pending local ones. Narrow layout:
// filters above one list (local, then server) and a floating "Nueva"; desktop layout (from
// 980 px): a toolbar above the server section with the local one in a column at its right.
class QuotesListScreen : public ModulePage {
    Q_OBJECT
public:
    explicit QuotesListScreen(const AppStates &states, QWidget *parent = nullptr);
    ~QuotesListScreen() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_buildNotice(QWidget *parent);
    QWidget *_buildFilters(QWidget *parent);
    QWidget *_buildToolbar(QWidget *parent);
    QScrollArea *_buildSections(QWidget *parent);
    // What the server section shows when online.
    enum class ServerLoad { skipped, pending, failed, done };

    // A new server load for the trimmed search text and the state filter (none offline).
    void _reload();
    void _scheduleReload();
    QCoro::Task<> _loadServer(QString text, QString state);
    QCoro::Task<> _createNew();
    QCoro::Task<> _syncPending();
    // Opens `page` and reloads once it is popped.
    QCoro::Task<> _openAndReload(QWidget *page);
    void _openLocal(const OfflineQuotation &record, bool online);
    bool _online() const;

    // Everything that follows the session object and the loaded rows.
    void _rebuild();
    void _buildOnlineSection(bool online);
    void _buildOfflineSection(bool online);
    // The loaded server row's total of a synced local record, formatted; none while it is not loaded.
    std::optional<QString> _serverTotalOf(const OfflineQuotation &record) const;
    // Places the filters, the buttons and the two sections for the current layout.
    void _buildDesktopBody();
    void _placeFab();
    // Switches layout when the window crossed the desktop width.
    void _followWidth();

    QString _stateFilter = QStringLiteral("draft");
    Debouncer *_debouncer;
    ServerLoad _serverLoad = ServerLoad::skipped;
    std::vector<QuotationListRow> _serverRows;
    // The local records already synced when the server section last loaded: an upload that
    // syncs another one brought a new order, and the section loads again.
    QSet<QString> _syncedAtLoad;
    QSet<QString> _syncedLocalIds() const;
    QString _serverError;
    bool _desktop = false;

    QToolButton *_syncBar;
    QToolButton *_refreshBar;
    QWidget *_notice;
    QLabel *_noticeText;
    BrixalonDropDown *_stateDrop;
    AppSearchField *_search;
    QWidget *_filtersCard;
    QVBoxLayout *_narrowFilters;
    QWidget *_toolbar;
    QHBoxLayout *_desktopFilters;
    QPushButton *_syncToolbar;
    QPushButton *_newToolbar;
    QPushButton *_newFab;
    QGridLayout *_sections;
    QWidget *_localSection;
    QVBoxLayout *_localLayout;
    BrixalonCard *_serverCard;
    QWidget *_serverHeader;
    QHBoxLayout *_serverHeaderLayout;
    QLabel *_serverSubtitle;
    LoadPanel *_serverPanel;
    QWidget *_serverRowsWidget;
    QVBoxLayout *_serverRowsLayout;
    ScreenTasks _tasks{this};
};
