#pragma once

#include "state/offline_quote_draft.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>

#include <optional>

class LoadPanel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// One quotation kept on the device: shown read-only, its lines edited in edit mode and
// written back on "Guardar", and sent to the server on "Sincronizar" (always the record as
// queued, never unsaved edits). An uploaded record stays read-only and, online, opens its
// server order. A local id that is not queued closes the page. Its notes wait behind the one
// shown.
class OfflineQuoteDetailScreen : public ModulePage {
    Q_OBJECT
public:
    OfflineQuoteDetailScreen(const AppStates &states, const QString &localId, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Reads the record from the queue; leaves edit mode.
    void _load();
    // The uploaded record's order in the server editor.
    void _openOnServer();
    void _startEdit();
    void _discard();
    QCoro::Task<> _save();
    // F5 and Back: ask first when the edit holds changes.
    QCoro::Task<> _reloadAsking();
    QCoro::Task<> _leave();
    QCoro::Task<> _confirmSync();
    QCoro::Task<> _addProduct();
    QCoro::Task<> _editLine(int index);
    QCoro::Task<> _removeLine(int index);
    QCoro::Task<std::optional<QtyPriceResult>> _showQtyPriceDialog(std::optional<qint64> unitId, qint64 productId,
                                                                   QString subtitle, QString title, double price,
                                                                   double quantity);
    bool _connected() const;

    // Shows the record, the mode and the connection in the bar and the body.
    void _redraw();
    QWidget *_buildSummaryCard(const OfflineQuotation &record);
    QWidget *_buildLinesCard(const OfflineQuotation &record);
    void _placeAddButton();

    QString _localId;
    OfflineQuoteDraft _draft;
    bool _loading = true;
    bool _missing = false;

    QToolButton *_openServerButton;
    QToolButton *_syncButton;
    QToolButton *_editButton;
    QToolButton *_saveButton;
    QToolButton *_cancelButton;
    QPushButton *_addButton;
    LoadPanel *_panel;
    QWidget *_column;
    QVBoxLayout *_columnLayout;
    ScreenTasks _tasks{this};
};
