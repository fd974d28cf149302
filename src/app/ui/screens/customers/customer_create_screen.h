#pragma once

#include "state/customer_records.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>

#include <vector>

class BrixalonTextField;
class QPushButton;

// The form that creates a customer on the server. After a creation it pops the new customer
// as a PickedCustomer; a failure is shown in the error dialog and every typed value stays.
class CustomerCreateScreen : public ModulePage {
    Q_OBJECT
public:
    explicit CustomerCreateScreen(const AppStates &states, QWidget *parent = nullptr);

private:
    void _save();
    QCoro::Task<> _create(NewCustomerValues values);
    // Back: asks first when a field holds text.
    bool _hasInput() const;
    QCoro::Task<> _leave();
    QString _text(const char *key) const;

    struct Field {
        const char *key;
        BrixalonTextField *field;
    };
    std::vector<Field> _fields;
    QPushButton *_saveButton;
    ScreenTasks _tasks{this};
};
