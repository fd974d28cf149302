#pragma once

#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QPointer>

#include <vector>

class AppSearchField;
class CollectionClosingPanel;
class Debouncer;
class LoadPanel;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class SectionCard;
struct ReceivableCustomerRow;

// "Recaudación": the customers who owe ("Cartera", searchable; a customer opens their
// receivables) and the collector's cash closing ("Cierre", made afresh at each visit).
class CollectionsScreen : public ModulePage {
    Q_OBJECT
public:
    explicit CollectionsScreen(const AppStates &states, QWidget *parent = nullptr);

private:
    // A new search with the trimmed text; only the latest answer shows.
    void _reload();
    QCoro::Task<> _load(QString search);
    QCoro::Task<> _open(qint64 partnerId, QString partnerName);
    void showRows(const std::vector<ReceivableCustomerRow> &rows);
    void showTab(int index);
    void rebuild();

    QTabBar *_tabs;
    QStackedWidget *_pages;
    SectionCard *_card;
    AppSearchField *_search;
    Debouncer *_debouncer;
    LoadPanel *_panel;
    QVBoxLayout *_rows;
    QVBoxLayout *_closingHost;
    QPointer<CollectionClosingPanel> _closing;
    ScreenTasks _tasks{this};
};
