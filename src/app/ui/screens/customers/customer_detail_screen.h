#pragma once

#include "state/customer_records.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QStringList>

class LoadPanel;
class QVBoxLayout;

// One customer's card, read only: name, contact chips, "Dirección" and "Notas". It loads
// through the session object (server or offline copy) when opened and on the title bar's
// reload; it does not follow the session object's notifications.
class CustomerDetailScreen : public ModulePage {
    Q_OBJECT
public:
    CustomerDetailScreen(const AppStates &states, qint64 id, QWidget *parent = nullptr);

    // The address lines of `detail`, each only when not empty: street, street2, "city, state,
    // zip" of the non-empty ones, country.
    static QStringList addressLines(const CustomerDetail &detail);

private:
    void _reload();
    QCoro::Task<> _load();
    void _show(const CustomerDetail &detail);

    qint64 _id;
    LoadPanel *_panel;
    QWidget *_column;
    QVBoxLayout *_columnLayout;
    ScreenTasks _tasks{this};
};
