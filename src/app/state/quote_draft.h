#pragma once

// The draft of the server quotation editor: the lines being edited with their values at the
// start of the edit, the chosen price list and payment term, and the one update of the order
// that saving them writes. A plain value; the editor screen owns one.

#include "state/quotation_records.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <map>
#include <optional>
#include <vector>

class SalesSessionProvider;

namespace detail {

// One line as the editor handles it; never changed in place.
struct DraftLine {
    std::optional<qint64> id; // none: added in this edit
    std::optional<qint64> productId; // none: a section or note line
    QString name;
    double qty = 0;
    double priceUnit = 0;
    std::optional<qint64> uomId;
    QString uomName;
    bool manualPrice = false;
    std::optional<qint64> priceTierId;
    QString priceTierName;

    // From a quotation line map; ids and names leniently read, the server's false as none.
    static DraftLine fromServer(const nlohmann::ordered_json &row);
    static DraftLine fromServer(const QuotationLineRow &row) { return fromServer(row.map); }

    // The same line with a new quantity; each value given replaces the line's own.
    DraftLine copyWith(double newQty, std::optional<double> newPriceUnit = std::nullopt,
                       std::optional<qint64> newUomId = std::nullopt, std::optional<QString> newUomName = std::nullopt,
                       std::optional<bool> newManualPrice = std::nullopt, std::optional<qint64> newPriceTierId = std::nullopt,
                       std::optional<QString> newPriceTierName = std::nullopt) const;

    // A tier line's price comes from its tier (only with the tier feature); a manual line's
    // from the user; an automatic line's from the price list.
    bool isTierLine(bool hasPriceTiers) const { return hasPriceTiers && priceTierId.has_value(); }
    bool isManualLine(bool hasPriceTiers) const { return !isTierLine(hasPriceTiers) && manualPrice; }
    bool isAutomaticLine(bool hasPriceTiers) const { return !isTierLine(hasPriceTiers) && !manualPrice; }

    // A line added from the quantity and price sheet: a tier makes its price automatic.
    static DraftLine added(qint64 productId, const QString &name, double qty, double priceUnit, std::optional<qint64> uomId,
                           bool manualPrice, std::optional<qint64> tierId);
    // This line with the sheet's values; a unit or tier the sheet leaves out stays, and the
    // name of a unit or tier that changed is dropped. A typed price without a tier (the sheet
    // offered none) drops the line's tier.
    DraftLine withSheet(double qty, double priceUnit, std::optional<qint64> newUomId, bool manual,
                        std::optional<qint64> tierId) const;

    bool operator==(const DraftLine &) const = default;
};

} // namespace detail

// A quotation as loaded, with the id it was found under.
struct LoadedQuotation {
    qint64 orderId = 0;
    QuotationDetail detail;
};

// The quotation `orderId`; when it is not found and `orderName` (trimmed) is not blank, the
// newest order of that name when it has another id. Otherwise the first failure.
QCoro::Task<LoadedQuotation> loadQuotationSmart(SalesSessionProvider &session, qint64 orderId, QString orderName);

// How a save that did not fail ended.
struct QuoteSaveOutcome {
    enum class Kind {
        refused, // the payment term was refused before anything was written
        termNotApplied, // the lines were written, the payment term was refused or failed
        saved,
    };
    Kind kind = Kind::saved;
    QString refusal; // the refusal's text, for refused and a refused termNotApplied
    std::exception_ptr failure; // the failure of the payment term, for termNotApplied
};

class QuoteDraft {
public:
    using Line = detail::DraftLine;

    // True for "draft" and "sent": lines can be edited, the quotation confirmed and e-mailed.
    static bool isEditableState(const QString &state);

    bool editing() const { return _editing; }
    const std::vector<Line> &lines() const { return _lines; }
    const std::vector<qint64> &removedLineIds() const { return _removedLineIds; }

    // Begins editing `rows`; a missing term starts as 0 (no term).
    void enter(const std::vector<QuotationLineRow> &rows, std::optional<qint64> paymentTermId, std::optional<qint64> pricelistId);
    // Whether leaving now would lose an edit: a line added, changed or removed, another price
    // list or payment term.
    bool hasChanges() const;
    // Leaves editing without writing anything.
    void discard();
    // After a write of this draft whose payment term then failed: edits the reloaded lines
    // (so nothing written is sent again) with the chosen term and price list kept.
    void rebase(const std::vector<QuotationLineRow> &rows, std::optional<qint64> paymentTermId,
                std::optional<qint64> pricelistId);
    // Leaves editing after a complete save; the no-stock consents stay.
    void finishSaved();

    // ---- Line edits
    void append(const Line &line) { _lines.push_back(line); }
    void replace(size_t index, const Line &line);
    // Removes the line; a server line's id is remembered for the write.
    void removeAt(size_t index);

    // ---- Price list and payment term (none outside editing)
    const std::optional<qint64> &initialPricelistId() const { return _initialPricelistId; }
    const std::optional<qint64> &selectedPricelistId() const { return _selectedPricelistId; }
    void selectPricelist(std::optional<qint64> id) { _selectedPricelistId = id; }
    // The selected price list, else the one at the start of the edit.
    std::optional<qint64> previewPricelistId() const { return _selectedPricelistId ? _selectedPricelistId : _initialPricelistId; }
    bool pricelistChanged() const { return _selectedPricelistId && _selectedPricelistId != _initialPricelistId; }

    const std::optional<qint64> &initialPaymentTermId() const { return _initialPaymentTermId; }
    const std::optional<qint64> &selectedPaymentTermId() const { return _selectedPaymentTermId; }
    void selectPaymentTerm(std::optional<qint64> id) { _selectedPaymentTermId = id; }
    bool paymentTermChanged() const { return _selectedPaymentTermId.value_or(0) != _initialPaymentTermId.value_or(0); }
    // The selected term as the server takes it: none for 0 ("Contado").
    std::optional<qint64> paymentTermForServer() const;

    // ---- Products added without stock in this edit
    bool noStockConfirmed(qint64 productId) const { return _noStockConfirmed.contains(productId); }
    void confirmNoStock(qint64 productId) { _noStockConfirmed.insert(productId); }

    // Sum of qty × price over the draft lines, without taxes.
    double amountEstimate() const;

    // ---- Saving
    // Whether the automatic lines are previewed against the price list at save.
    bool repricing(bool hasPriceTiers) const;
    // The one update of the order: the price list when it changed, the removals, then the new
    // and changed lines in display order. Previews are asked one after the other. A static
    // function on a copy, so it outlives the screen that started it.
    static QCoro::Task<QuotationWriteValues> writeValues(QuoteDraft draft, SalesSessionProvider &session,
                                                         std::optional<qint64> partnerId);

    // The save: the payment-term check (with the credit feature, unless the term is cash),
    // the one write, then the payment term when it changed. A failure before the term
    // reaches the caller; nothing is written after a refused check.
    static QCoro::Task<QuoteSaveOutcome> save(QuoteDraft draft, SalesSessionProvider &session, qint64 orderId,
                                              std::optional<qint64> partnerId);

private:
    bool takesPart(const Line &line) const;
    double initialQty(const Line &line) const;
    double initialPrice(const Line &line) const;
    qint64 initialUom(const Line &line) const;
    bool quantityChanged(const Line &line) const;
    bool uomChanged(const Line &line) const;
    nlohmann::ordered_json lineChanges(const Line &line, std::optional<double> preview, bool hasPriceTiers) const;
    void clear();

    bool _editing = false;
    std::vector<Line> _lines;
    std::vector<Line> _initialLines;
    std::map<qint64, double> _initialQty;
    std::map<qint64, double> _initialPrice;
    std::map<qint64, std::optional<qint64>> _initialTier;
    std::map<qint64, std::optional<qint64>> _initialUom;
    std::vector<qint64> _removedLineIds; // in the order of removal
    std::optional<qint64> _initialPricelistId;
    std::optional<qint64> _selectedPricelistId;
    std::optional<qint64> _initialPaymentTermId;
    std::optional<qint64> _selectedPaymentTermId;
    QSet<qint64> _noStockConfirmed;
};
