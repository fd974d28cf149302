#pragma once

// Choosing the batches or serials of a saved quotation line: the picker sheet and the whole
// choice (load the batches, pick, write at once).

#include "state/quotation_records.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class SalesSessionProvider;

// What the picker answers: one batch, or "Quitar la selección".
struct LotChoice {
    std::optional<LotOption> lot; // none: clear the line's selections
    bool isClear() const { return !lot; }
};

// The sheet's content: a header for `tracking` ("serial" or "lot"), one entry per batch in the
// server's order, then "Quitar la selección". At most 75 % of the window's height; longer
// lists scroll.
class LotPickerSheet : public QWidget {
    Q_OBJECT
public:
    LotPickerSheet(const QString &tracking, const std::vector<LotOption> &lots, std::function<QString(double)> formatMoney,
                   QWidget *parent = nullptr);

    // "Existencia 5.00 · Vence 31/03/2025 · Precio L 9.00" (parts as the batch has them).
    static QString subtitleFor(const LotOption &lot, const std::function<QString(double)> &formatMoney);

    QSize sizeHint() const override;
    // The sheet sizes it by its capped size hint.
    bool hasHeightForWidth() const override { return false; }

signals:
    void chosen(const LotChoice &choice);

private:
    QWidget *_header;
    QWidget *_list;
};

// Shows the picker over the window of `context`; none when it is dismissed.
QCoro::Task<std::optional<LotChoice>> showLotPicker(QWidget *context, QString tracking, std::vector<LotOption> lots,
                                                    std::function<QString(double)> formatMoney);

enum class LineIdentityOutcome {
    Updated, // the choice was written: reload the quotation and show "Lote actualizado."
    Cancelled, // nothing written (dismissed, a batch without id, or `context` gone)
    Failed, // the error dialog was shown; nothing written
};

// The whole choice for the saved line `lineId` of `productId`: loads the batches with stock,
// shows the picker and writes the choice. A batch replaces the line's batch in one write (for
// "lot" tracking, with the line's quantity capped at the batch's stock); a serial adds one
// unit; "Quitar la selección" clears. Failures show the error dialog ("Error: " before the text
// of a failure that is not a BrixalonException). The caller keeps its busy flag set around it.
QCoro::Task<LineIdentityOutcome> pickLineIdentity(QWidget *context, SalesSessionProvider &session, qint64 lineId,
                                                  qint64 productId, QString tracking, double lineQty);

// The quantity a choice selects: 1 for a serial, else the line's quantity capped at the
// batch's stock (the line's quantity when the batch reports none).
double lotSelectionQuantity(const LotOption &lot, const QString &tracking, double lineQty);
