#pragma once

#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

class LoadPanel;
struct PartnerReceivables;
class QPushButton;
class QToolButton;
class QVBoxLayout;
struct ReceivableDocument;

// One customer's balance and open invoices ("Cuenta por cobrar"); "Recibir efectivo" on an
// invoice registers cash received against it, one receipt at a time.
class CollectionCustomerReceivablesScreen : public ModulePage {
    Q_OBJECT
public:
    CollectionCustomerReceivablesScreen(const AppStates &states, qint64 partnerId, const QString &partnerName,
                                        QWidget *parent = nullptr);

private:
    void _reload();
    QCoro::Task<> _load();
    QCoro::Task<> _collect(ReceivableDocument document);
    void showReceivables(const PartnerReceivables &receivables);
    QWidget *invoiceCard(const ReceivableDocument &document);
    void showBusy();

    qint64 _partnerId;
    QString _partnerName;
    QToolButton *_refresh;
    LoadPanel *_panel;
    QWidget *_content;
    QVBoxLayout *_rows;
    QList<QPointer<QPushButton>> _collectButtons;
    ScreenTasks _tasks{this};
};
