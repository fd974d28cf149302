#pragma once

// What the server quotation editor knows, without a widget: the loaded quotation and its
// lines, the draft of an edit, the customer's price lists and credit answer, what may be
// edited, and the figures and texts the editor shows. Each change says, by its signal, what
// it invalidates; the screen lays the values out and runs the server calls.

#include "state/quotation_records.h"
#include "state/quote_draft.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class SalesSessionProvider;
struct QtyPriceResult;

// The items of a drop-down: value and text.
using QuoteChoiceItems = std::vector<std::pair<qint64, QString>>;

// Which of the quotation's actions its state and the edit offer ("Descargar PDF" always).
struct QuoteActions {
    bool email = false;
    bool changeCustomer = false;
    bool edit = false;
    bool confirm = false;
    bool discard = false;
    bool save = false;
};

// The header's figures and the wide layout's pills.
struct QuoteFigures {
    QString totalChip; // "Total: ..." or, while a draft differs, "Total guardado: ..."
    QString amounts; // subtotal and tax of the saved quotation
    QString pillLabel; // "Total", or "Subtotal sin impuestos" while editing
    QString pillValue;
    QString lineCount;
};

// One line's figures: the table's cells and the tile's amount ("Total: " of a saved line
// whose total is known, else "Subtotal: ").
struct QuoteLineFigures {
    QString qty;
    QString price;
    QString subtotal;
    QString amount;
};

// A saved line's lot or serial state, and whether the salesperson may pick it.
struct QuoteLineIdentity {
    QString text; // "Lote: falta elegir (obligatorio)", "Series: SN-1 x1"
    bool missing = false; // required and not complete
    bool pickable = false; // the lot or serial button is offered
    QString tracking; // "lot" or "serial"
    qint64 lineId = 0;
    qint64 productId = 0;
};

// The price-list line: plain text, or in edit mode a choice among two or more lists.
struct QuotePricelistView {
    QString plain; // the text after "Lista de precios: "; empty: no plain line
    bool choice = false;
    QuoteChoiceItems items;
    qint64 current = 0;
};

// The credit panel of the header card.
struct QuoteCreditView {
    enum class Kind {
        hidden, // no credit feature, no customer, or a plain form without a term name
        plainTerm, // the answer is not enabled (none yet, or a failure): "Plazo: " line only
        panel,
    };
    Kind kind = Kind::hidden;
    QString plainTerm;
    QString status; // credit_status, for the panel's look
    QString message; // empty: no message line
    QString amounts; // "Disponible: ... • Mora: ..." and the overdue days
    bool editing = false; // a term choice instead of the term line
    QuoteChoiceItems terms;
    qint64 currentTerm = 0; // the shown choice: the current term when allowed, else 0
    bool termAllowed = true;
    QString termLine; // outside editing: "Plazo: ..."
};

// One credit request: order, term (none for none) and amount.
struct QuoteCreditRequest {
    qint64 orderId = 0;
    std::optional<qint64> term;
    double amount = 0;
};

class QuoteEditorModel : public QObject {
    Q_OBJECT
public:
    using Line = QuoteDraft::Line;

    QuoteEditorModel(const SalesSessionProvider &session, qint64 orderId, QObject *parent = nullptr);

    // ---- The quotation
    // The id every operation uses (a load by name may replace the one opened).
    qint64 orderId() const { return _orderId; }
    bool isLoaded() const { return _loaded.has_value(); }
    // Valid once loaded.
    const QuotationHeader &order() const { return _loaded->order; }
    std::optional<qint64> partnerId() const;
    // The chosen price list, else the quotation's.
    std::optional<qint64> effectivePricelistId() const;
    const QuoteDraft &draft() const { return _draft; }
    bool editing() const { return _draft.editing(); }
    bool hasChanges() const { return _draft.hasChanges(); }
    // Its state lets the lines be edited.
    bool editable() const;
    bool editingEditable() const { return editing() && editable(); }
    QuoteActions actions() const;

    // A load's answer replaces the quotation; an edit goes on (from the loaded lines after
    // `rebaseOnNextLoad`) unless the quotation is no longer editable. True when an open edit
    // was dropped for that reason.
    bool takeLoaded(LoadedQuotation loaded);
    // The next load's lines replace the draft's (the lines were written, the term was not).
    void rebaseOnNextLoad() { _rebaseOnLoad = true; }
    void enterEdit();
    void discard();
    void finishSaved();

    // ---- Lines
    // The draft's lines while editing, else the loaded ones.
    const std::vector<Line> &shownLines() const;
    QuoteLineFigures lineFigures(int index) const;
    // None while editing, for a line not saved, or without a summary or a lot to pick.
    std::optional<QuoteLineIdentity> lineIdentity(int index) const;
    // The draft's line of `productId`, if any.
    std::optional<Line> lineOfProduct(qint64 productId) const;
    // A scan of a product already in the draft (in the scanned unit) raises that line by
    // `qty`; false when no line takes it.
    bool raiseScannedLine(qint64 productId, std::optional<qint64> forcedUom, std::optional<qint64> baseUom, double qty);
    void addLine(const Line &line);
    // The sheet's result for `line` as it was when the sheet opened; false when the line is
    // no longer in the draft.
    bool applySheet(const Line &line, const QtyPriceResult &result);
    bool removeLine(const Line &line);
    bool noStockConfirmed(qint64 productId) const { return _draft.noStockConfirmed(productId); }
    void confirmNoStock(qint64 productId) { _draft.confirmNoStock(productId); }

    // ---- Figures
    QuoteFigures figures() const;

    // ---- Price lists
    // The customer whose price lists are due (once per customer); none when they are asked.
    std::optional<qint64> pricelistsDue();
    void takePricelists(qint64 partnerId, std::vector<PricelistOption> lists);
    // None when no price-list line is shown.
    std::optional<QuotePricelistView> pricelistView() const;
    void selectPricelist(qint64 id);

    // ---- Credit
    // The request to send now: none without the credit feature or a customer, and none when
    // the same request runs or was answered well (unless `force`).
    std::optional<QuoteCreditRequest> creditRequest(bool force);
    // The newest request's answer; none when it failed.
    void takeCreditAnswer(std::optional<CreditInfo> info);
    bool creditPending() const { return _creditPending; }
    QuoteCreditView creditView() const;
    void selectPaymentTerm(qint64 id);

Q_SIGNALS:
    // Everything changed: a load, an edit entered or left.
    void reset();
    void lineChanged(int index);
    void lineAdded();
    void lineRemoved(int index);
    // The price lists arrived or one was chosen: the price-list line, the totals, the credit request.
    void pricelistChanged();
    // A term was chosen: the credit panel, the totals, the credit request.
    void paymentTermChanged();
    // A credit answer arrived.
    void creditChanged();

private:
    const QuotationLineRow *savedRowOf(const Line &line) const;

    const SalesSessionProvider &_session;
    qint64 _orderId;
    std::optional<QuotationDetail> _loaded;
    QuoteDraft _draft;
    bool _rebaseOnLoad = false;
    std::vector<Line> _loadedLines;
    QHash<qint64, size_t> _rowIndexById;

    std::optional<std::vector<PricelistOption>> _pricelists; // none while loading or failed
    std::optional<qint64> _pricelistsPartnerId;

    std::optional<std::tuple<qint64, std::optional<qint64>, double>> _creditKey;
    std::optional<CreditInfo> _creditInfo;
    bool _creditPending = false;
    bool _creditGood = false; // the last answer came and was enabled
};
