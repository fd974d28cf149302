#pragma once

#include "state/customer_records.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>

#include <vector>

class AppSearchField;
class Debouncer;
class LoadPanel;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The one customer list. Browse mode opens a customer's detail and, while connected, the
// new-customer form; pick mode pops the tapped customer as a PickedCustomer. The rows come
// from the session object's customer search (server or offline copy); typing searches
// 320 ms after the last change, Enter and "Buscar" at once.
class CustomersListScreen : public ModulePage {
    Q_OBJECT
public:
    explicit CustomersListScreen(const AppStates &states, bool pickMode, QWidget *parent = nullptr);
    ~CustomersListScreen() override;

    bool pickMode() const { return _pickMode; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // A new search with the trimmed text of the field.
    void _reload();
    // `_reload` 320 ms after the last call.
    void _scheduleReload();
    QCoro::Task<> _search(QString text);
    QCoro::Task<> _createCustomer();
    void _showRows(const std::vector<CustomerListRow> &rows);
    void _tap(const CustomerListRow &row);
    void _updateNewButton();
    void _placeNewButton();

    bool _pickMode;
    AppSearchField *_field;
    Debouncer *_debouncer;
    LoadPanel *_panel;
    QWidget *_rows;
    QVBoxLayout *_rowsLayout;
    QPushButton *_newButton;
    ScreenTasks _tasks{this};
};
