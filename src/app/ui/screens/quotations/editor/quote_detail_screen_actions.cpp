// The quotation editor's operations: saving the draft, adding and changing lines, the
// quotation's actions and the credit information.
#include "ui/screens/quotations/editor/quote_detail_screen.h"

#include "services/client/brixalon_exception.h"
#include "services/device/camera_barcode_scanner.h"
#include "services/device/native_share.h"
#include "state/customer_records.h"
#include "state/sales_session_provider.h"
#include "ui/screens/catalog/product_detail_screen.h"
#include "ui/screens/catalog/products_list_screen.h"
#include "ui/screens/customers/customers_list_screen.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/lot_picker_sheet.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/qty_price_dialog.h"

#include <algorithm>
#include <stdexcept>

using Line = QuoteEditorModel::Line;

namespace {

// Rows that fromMap cannot turn into an option are skipped, so the result may be shorter than the
// input; the order is kept.
std::vector<TierPriceOption> parseTierOptions(const std::vector<TierPriceRow> &rows)
{
    std::vector<TierPriceOption> out;
    for (const TierPriceRow &row : rows) {
        if (std::optional<TierPriceOption> option = TierPriceOption::fromMap(row))
            out.push_back(*option);
    }
    return out;
}

// A message of blanks alone counts as missing and gives the fallback; any other message is
// returned untrimmed.
QString refusalOr(const PaymentTermCheck &check, const QString &fallback)
{
    const QString message = check.message();
    return message.trimmed().isEmpty() ? fallback : message;
}

// The quotation's PDF saved under the exports folder and opened.
QCoro::Task<> fetchAndOpenPdf(SalesSessionProvider *session, qint64 orderId)
{
    const QuotationPdf pdf = co_await session->getQuotationPdf(orderId);
    const QString name = pdf.filename.isEmpty() ? QStringLiteral("Cotizacion.pdf") : pdf.filename;
    // Thrown before anything is shared; _sharePdf runs this through _tasks with the dialog style,
    // so the text reaches the user like any other failure.
    if (pdf.base64.trimmed().isEmpty())
        throw BrixalonException(QStringLiteral("PDF vacío."));
    co_await NativeShare::sharePdfBase64(pdf.base64, name);
}

} // namespace

// ---- Saving ------------------------------------------------------------------------------

QCoro::Task<> QuoteDetailScreen::_saveChanges()
{
    if (_tasks.isBusy() || !_model.editing())
        co_return;
    // The mark lasts as long as this local, so every co_return below ends it, including those
    // after an error dialog.
    const auto busy = _tasks.busy();
    SalesSessionProvider *session = states().session;
    // An empty outcome means the call itself did not complete. A refusal by the checks is a normal
    // outcome with its own kind, handled in the switch.
    std::optional<QuoteSaveOutcome> outcome = co_await _tasks.run(
        QuoteDraft::save(_model.draft(), *session, _model.orderId(), _model.partnerId()), FailureStyle::dialog);
    if (!outcome)
        co_return;
    switch (outcome->kind) {
    case QuoteSaveOutcome::Kind::refused:
        // The draft and the edit mode stay untouched, so the user can correct the lines and save
        // again.
        co_await _tasks.run(showErrorDialog(this, outcome->refusal), FailureStyle::logged);
        co_return;
    case QuoteSaveOutcome::Kind::termNotApplied: {
        // The lines are written: editing goes on from the reloaded lines, with the chosen term.
        _model.rebaseOnNextLoad();
        _reload();
        // A caught failure takes precedence; the refusal text is used only when there is none.
        const QString text = outcome->failure ? failureText(outcome->failure) : outcome->refusal;
        co_await _tasks.run(showErrorDialog(this, text), FailureStyle::logged);
        co_return;
    }
    case QuoteSaveOutcome::Kind::saved:
        break;
    }
    // The edit ends before the reload, so the load that follows does not meet it as an open one.
    _model.finishSaved();
    // "Guardar" goes with the edit: its place is taken by "Editar".
    _focusAfterLoad = QStringLiteral("editQuote");
    // Must come after _focusAfterLoad is set, because _load takes that name in its first steps.
    _reload();
    showSnack(this, QStringLiteral("Cambios guardados."));
}

// ---- Code entry --------------------------------------------------------------------------

void QuoteDetailScreen::_handleKeyboardScan(const QString &code)
{
    // A quotation that can no longer be edited ignores the reader silently; one that could be
    // edited but is not in edit mode gets the hint.
    if (!_model.editable())
        return;
    if (!_model.editing()) {
        showSnack(this, QStringLiteral("Presiona \"Editar\" para agregar productos."));
        return;
    }
    // The coroutine takes the code by value, so it does not depend on the listener's string after
    // this handler returns.
    ScreenTasks::launch(_addProductByCodeToDraft(code));
}

QCoro::Task<> QuoteDetailScreen::_scanCameraContinuous()
{
    if (!_model.editable())
        co_return;
    if (!_model.editing()) {
        showSnack(this, QStringLiteral("Presiona \"Editar\" para agregar productos."));
        co_return;
    }
    // The camera opens again after each code until the user closes it without one or a step fails.
    for (;;) {
        // The outer optional is empty when the scan failed, the inner one when it ended without a
        // code; both end the loop.
        std::optional<std::optional<QString>> code = co_await _tasks.run(CameraBarcodeScanner::scanBarcode(this),
                                                                         FailureStyle::dialog);
        if (!code || !*code)
            co_return;
        // An unknown code or a cancelled sheet is dealt with inside the call, which then returns
        // normally, so scanning goes on with the next code.
        if (!co_await _tasks.run(_addProductByCodeToDraft(**code), FailureStyle::dialog))
            co_return;
    }
}

QCoro::Task<> QuoteDetailScreen::_addProductByCodeToDraft(QString rawCode)
{
    const QString code = rawCode.trimmed();
    // A code that arrives during another action is dropped, not queued.
    if (code.isEmpty() || _tasks.isBusy())
        co_return;
    const auto busy = _tasks.busy();
    SalesSessionProvider *session = states().session;
    std::optional<ResolvedProduct> resolved = co_await _tasks.run(session->resolveProductByCode(code), FailureStyle::dialog);
    if (!resolved)
        co_return;
    const std::optional<qint64> productId = resolved->id();
    if (!productId) {
        co_await _tasks.run(showErrorDialog(this, QStringLiteral("Producto inválido.")), FailureStyle::logged);
        co_return;
    }
    const QString name = resolved->name();
    // The unit tied to the scanned code. It decides which draft line may be raised, the previewed
    // price and the unit the sheet opens with.
    const std::optional<qint64> forcedUom = resolved->forcedUomId();
    const std::optional<qint64> baseUom = resolved->baseUomId();
    const std::optional<double> known = resolved->qtyAvailable();
    const double q = session->qtyPerScan();

    // Runs before the line is raised, so repeated scans are checked too; a product the user
    // already accepted without stock is not asked about again. The outer optional tells of a
    // failed check, the inner value of a refusal.
    std::optional<bool> allowed = co_await _tasks.run(_checkStockBeforeAdd(*productId, name, known), FailureStyle::dialog);
    if (!allowed || !*allowed)
        co_return;

    // A scan of a product already in the draft (in the scanned unit) raises that line.
    if (_model.raiseScannedLine(*productId, forcedUom, baseUom, q))
        co_return;

    // Reached only when no draft line could be raised. The price is worked out for the quantity of
    // one scan in the scanned unit, with the product's own price passed along.
    std::optional<double> preview = co_await _tasks.run(
        session->computePriceUnitPreview(_model.partnerId(), _model.effectivePricelistId(), *productId, resolved->price(), q,
                                         forcedUom),
        FailureStyle::dialog);
    if (!preview)
        co_return;
    SheetRequest request;
    request.productId = *productId;
    request.productName = name;
    request.title = QStringLiteral("Agregar producto");
    request.priceUnit = *preview;
    request.qty = q;
    request.initialUomId = forcedUom;
    std::optional<std::optional<QtyPriceResult>> result = co_await _tasks.run(_showQtyPriceDialog(request), FailureStyle::dialog);
    // The first test covers a sheet that could not be shown, the second one the user cancelled.
    if (!result || !*result)
        co_return;
    // The cost check needs what the user accepted in the sheet, not the preview, so it runs on
    // this result.
    const QtyPriceResult r = **result;
    if (!co_await _tasks.run(session->validateNotBelowCost(_model.orderId(), r.tierId, *productId, r.uomId, r.priceUnit, r.qty),
                             FailureStyle::dialog))
        co_return;
    // Only the draft changes here; the server gets the line when _saveChanges runs.
    _model.addLine(Line::added(*productId, name, r.qty, r.priceUnit, r.uomId, r.manualPrice, r.tierId));
}

// ---- Product list and detail -------------------------------------------------------------

namespace {
// What the product list calls for each chosen product; false once the editor is gone.
QCoro::Task<bool> addToEditor(QPointer<QuoteDetailScreen> editor, PickedProduct product,
                              std::function<QCoro::Task<bool>(PickedProduct)> add)
{
    // The parameters are taken by value, so the coroutine's own frame keeps them across its
    // suspension. The test comes before add is called, because add is empty when the editor was
    // already gone.
    if (!editor)
        co_return false;
    co_return co_await add(std::move(product));
}
} // namespace

QCoro::Task<> QuoteDetailScreen::_addProductFromList()
{
    PageStack *stack = PageStack::of(this);
    if (!stack || _tasks.isBusy())
        co_return;
    QPointer<QuoteDetailScreen> self(this);
    ProductsListScreen::OnPick onPick = [self](PickedProduct product) {
        std::function<QCoro::Task<bool>(PickedProduct)> add;
        // Without an editor, add stays empty; addToEditor looks at the pointer first and then
        // answers false without calling it.
        if (self)
            add = [editor = self.data()](PickedProduct p) { return editor->_addPickedProductToDraft(std::move(p)); };
        return addToEditor(self, std::move(product), std::move(add));
    };
    auto *list = new ProductsListScreen(states(), true, std::move(onPick));
    // No busy mark is held while the list is open: each pick goes through
    // _addPickedProductToDraft, which refuses when the page is busy and would otherwise turn every
    // pick down.
    co_await _tasks.run(stack->pushAndWait(list), FailureStyle::logged);
}

QCoro::Task<> QuoteDetailScreen::_openProductDetail(qint64 productId, bool allowAdd)
{
    PageStack *stack = PageStack::of(this);
    if (!stack)
        co_return;
    auto *detail = new ProductDetailScreen(states(), productId, allowAdd);
    std::optional<std::optional<ProductSelection>> selection = co_await _tasks.run(stack->pushForResult<ProductSelection>(detail),
                                                                                   FailureStyle::logged);
    // Opened with allowAdd false the page is for reading only, so a selection is ignored even if
    // one comes back.
    if (!selection || !*selection || !allowAdd)
        co_return;
    // The call makes its own busy and edit mode checks, since either may have changed while the
    // detail page was open.
    co_await _tasks.run(_addPickedProductToDraft(PickedProduct::fromSelection(**selection)), FailureStyle::dialog);
}

// Answers true only once the draft has taken the product. Unlike a scan, which raises a matching
// line at once, a pick of a product already in the draft opens the sheet on that line.
QCoro::Task<bool> QuoteDetailScreen::_addPickedProductToDraft(PickedProduct product)
{
    // Only into an edit that is still open (a save may have ended it meanwhile).
    if (_tasks.isBusy() || !_model.editing())
        co_return false;
    const auto busy = _tasks.busy();
    const qint64 productId = product.id();
    if (productId <= 0) {
        co_await _tasks.run(showErrorDialog(this, QStringLiteral("Producto inválido.")), FailureStyle::logged);
        co_return false;
    }
    SalesSessionProvider *session = states().session;
    const QString name = product.name();
    const double q = session->qtyPerScan();
    const std::optional<double> known = product.qtyAvailable();
    std::optional<bool> allowed = co_await _tasks.run(_checkStockBeforeAdd(productId, name, known), FailureStyle::dialog);
    if (!allowed || !*allowed)
        co_return false;
    // No unit is passed here, unlike in the scan path: a picked product carries none at this
    // point, and the unit is chosen in the sheet.
    std::optional<double> preview = co_await _tasks.run(
        session->computePriceUnitPreview(_model.partnerId(), _model.effectivePricelistId(), productId, product.price(), q),
        FailureStyle::dialog);
    if (!preview)
        co_return false;

    // A copy of the line as it is now, taken because the draft can change while the sheet is open;
    // applySheet receives it later to find the line again.
    const std::optional<Line> existing = _model.lineOfProduct(productId);
    SheetRequest request;
    request.productId = productId;
    request.productName = name;
    if (!existing) {
        request.title = QStringLiteral("Agregar producto");
        request.priceUnit = *preview;
        request.qty = q;
    } else {
        request.title = QStringLiteral("Editar línea");
        // The line's own price is kept when it is above zero; a line at 0 opens with the previewed
        // price instead.
        request.priceUnit = existing->priceUnit > 0 ? existing->priceUnit : *preview;
        // The pick adds to what is there: a line of 3 with a scan quantity of 1 opens the sheet at
        // 4, and the accepted figure replaces the 3.
        request.qty = existing->qty + q;
        request.initialTierId = existing->priceTierId;
        request.initialUomId = existing->uomId;
        request.initialManualPrice = existing->manualPrice;
    }
    std::optional<std::optional<QtyPriceResult>> result = co_await _tasks.run(_showQtyPriceDialog(request), FailureStyle::dialog);
    if (!result || !*result)
        co_return false;
    const QtyPriceResult r = **result;
    // The unit from the sheet comes first, then the one the line had; a new line without a chosen
    // unit is checked with none.
    const std::optional<qint64> uom = r.uomId ? r.uomId : existing ? existing->uomId : std::nullopt;
    if (!co_await _tasks.run(session->validateNotBelowCost(_model.orderId(), r.tierId, productId, uom, r.priceUnit, r.qty),
                             FailureStyle::dialog))
        co_return false;
    // When applySheet does not take the result for the old line, the product is added as a new
    // line, so what the user accepted is not lost.
    if (!existing || !_model.applySheet(*existing, r))
        _model.addLine(Line::added(productId, name, r.qty, r.priceUnit, r.uomId, r.manualPrice, r.tierId));
    co_return true;
}

// ---- Stock check -------------------------------------------------------------------------

QCoro::Task<bool> QuoteDetailScreen::_checkStockBeforeAdd(qint64 productId, QString productName, std::optional<double> knownQty)
{
    SalesSessionProvider *session = states().session;
    // Starts from the figure the caller already had; offline, or when the server's answer fails,
    // the decision rests on it alone.
    std::optional<double> qty = knownQty;
    if (session->isOnline()) {
        // The attempt turns a failed query into an empty inner value, which keeps the known
        // figure. An empty outer value means the run itself gave nothing, and then the product is
        // not added.
        std::optional<std::optional<StockForOrder>> stock = co_await _tasks.run(
            ScreenTasks::attempt(session->productStockForOrder(_model.orderId(), productId)), FailureStyle::logged);
        if (!stock)
            co_return false;
        if (*stock) {
            // A product that is not stocked (service, consumable) needs no stock.
            qty = (*stock)->quantityToCheck(knownQty);
            if (!qty)
                co_return true;
        }
    }
    // An unknown quantity lets the product pass; zero and negative figures go on to the refusal or
    // the question. With a known 5 and a server figure of 0, the 0 counts.
    if (!qty || *qty > 0)
        co_return true;
    const QString figure = SalesSessionProvider::formatNumber(*qty);
    const QString head = QStringLiteral("El producto \"") + productName + QStringLiteral("\" no cuenta con existencias (Exist: ")
                         + figure;
    // When selling without stock is not allowed there is nothing to ask, and an earlier acceptance
    // of the product does not count either.
    if (!session->allowSellWithoutStock()) {
        co_await _tasks.run(showInfoDialog(this, QStringLiteral("Producto sin existencias"),
                                           head + QStringLiteral(") y no se puede agregar al presupuesto.")),
                            FailureStyle::logged);
        co_return false;
    }
    if (_model.noStockConfirmed(productId))
        co_return true;
    if (!co_await _tasks.confirm(QStringLiteral("Producto sin existencias"),
                                 head + QStringLiteral(").\n\n¿Deseas agregarlo al presupuesto de todos modos?"),
                                 QStringLiteral("Agregar")))
        co_return false;
    // Remembered only after a yes, so a declined product is asked about again the next time.
    _model.confirmNoStock(productId);
    co_return true;
}

// ---- The quantity and price sheet --------------------------------------------------------

QCoro::Task<std::optional<QtyPriceResult>> QuoteDetailScreen::_showQtyPriceDialog(SheetRequest request)
{
    // Gathers what the sheet needs in order: units first, then the tiers for the settled unit,
    // then the last sale. Offline, or for a line without a product, the sheet opens without tiers,
    // last sale or price preview.
    SalesSessionProvider *session = states().session;
    // Customer and price list are read once, before the first wait, so the tiers, the last sale
    // and the later previews all refer to the same pair.
    const std::optional<qint64> partner = _model.partnerId();
    const std::optional<qint64> pricelist = _model.effectivePricelistId();
    const bool hasProduct = request.productId > 0;
    const qint64 productId = request.productId;

    QtyPriceDialog::Params params;
    params.title = request.title;
    params.subtitle = request.productName;
    params.qty = request.qty;
    params.price = request.priceUnit;
    params.initialManualPrice = request.initialManualPrice;
    params.currencySymbol = session->currencySymbol();
    params.formatMoney = [session](double value) { return session->formatMoney(value); };
    params.initialTierId = request.initialTierId;
    params.initialUomId = request.initialUomId;

    if (hasProduct) {
        std::optional<std::optional<std::vector<UomOptionRow>>> rows = co_await _tasks.run(
            ScreenTasks::attempt(session->getUomOptionsForProduct(productId)), FailureStyle::logged);
        if (!rows)
            co_return std::nullopt;
        // A failed query counts as an empty list: the sheet still opens, without units to choose
        // from, and the initial unit stays as requested.
        for (const UomOptionRow &row : rows->value_or(std::vector<UomOptionRow>()))
            params.uomOptions.push_back(UomOption::fromRow(row));
        // The initial unit must be one of the options. With options 1 and 12, a requested 7, or no
        // request, becomes 1. This has to be settled before the tiers are fetched, since they are
        // asked for that unit.
        const bool known = std::any_of(params.uomOptions.begin(), params.uomOptions.end(),
                                       [&](const UomOption &o) { return params.initialUomId == o.id; });
        if (!params.uomOptions.empty() && !known)
            params.initialUomId = params.uomOptions.front().id;
    }
    const bool online = session->isOnline();
    std::vector<TierPriceOption> tiers;
    if (session->hasPriceTiers() && online && hasProduct) {
        // Fails only when the unit's extra price is unknown: the sheet does not open with wrong prices.
        std::optional<std::vector<TierPriceRow>> rows = co_await _tasks.run(
            session->getTierPriceOptions(partner, pricelist, productId, params.initialUomId, request.qty), FailureStyle::dialog);
        if (!rows)
            co_return std::nullopt;
        tiers = parseTierOptions(*rows);
    }
    params.tierOptions = tiers;
    if (online && hasProduct && partner) {
        // Three layers: the run gave nothing, the query failed, or the customer has no last sale.
        // Only the first stops the sheet; the other two open it without that information.
        std::optional<std::optional<std::optional<LastSale>>> last = co_await _tasks.run(
            ScreenTasks::attempt(session->getPartnerProductLastSale(*partner, productId)), FailureStyle::logged);
        if (!last)
            co_return std::nullopt;
        if (*last)
            params.lastSale = **last;
    }
    if (online && hasProduct) {
        // Copied out of the request so that the preview callback holds its own value and needs
        // nothing from this coroutine, which may have moved on.
        const double fallback = request.priceUnit;
        // The sheet passes the unit as a plain number; zero or less is turned into no unit before
        // the price is asked for.
        params.previewPrice = [session, partner, pricelist, productId, fallback](double qty, qint64 uomId) {
            return session->computePriceUnitPreview(partner, pricelist, productId, fallback, qty,
                                                    uomId > 0 ? std::optional<qint64>(uomId) : std::nullopt);
        };
        // Tiers fetched again only where the sheet opened with some: a line without tiers keeps its typed price.
        if (session->hasPriceTiers() && !tiers.empty()) {
            // Calls a static function with captured values, so the callback holds no pointer to
            // this page.
            params.refetchTiers = [session, partner, pricelist, productId](double qty, qint64 uomId) {
                return fetchTierOptions(session, partner, pricelist, productId,
                                        uomId > 0 ? std::optional<qint64>(uomId) : std::nullopt, qty);
            };
        }
    }
    std::optional<std::optional<QtyPriceResult>> result = co_await _tasks.run(QtyPriceDialog::open(this, std::move(params)),
                                                                              FailureStyle::dialog);
    if (!result)
        co_return std::nullopt;
    // A cancelled sheet and one that could not be shown both reach the caller as an empty result.
    co_return std::optional<QtyPriceResult>(*result);
}

QCoro::Task<std::vector<TierPriceOption>> QuoteDetailScreen::fetchTierOptions(SalesSessionProvider *session,
                                                                              std::optional<qint64> partner,
                                                                              std::optional<qint64> pricelist, qint64 productId,
                                                                              std::optional<qint64> uomId, double qty)
{
    // Awaited without _tasks, so a failure passes on to whoever awaits the new tiers instead of
    // opening a dialog here.
    const std::vector<TierPriceRow> rows = co_await session->getTierPriceOptions(partner, pricelist, productId, uomId, qty);
    co_return parseTierOptions(rows);
}

// ---- Changing and removing lines ---------------------------------------------------------

QCoro::Task<> QuoteDetailScreen::_editLine(int index)
{
    // Busy for its whole run: a save started meanwhile would write the draft without this
    // change and then drop it.
    if (_tasks.isBusy() || !_model.editing() || index < 0 || index >= int(_model.shownLines().size()))
        co_return;
    const auto busy = _tasks.busy();
    // A copy, not a reference: the lines can be replaced while the sheet is open, and the index
    // would then point to another one.
    const Line line = _model.shownLines()[size_t(index)];
    SheetRequest request;
    // A line without a product opens the sheet with id 0, which skips units, tiers and last sale.
    // Accepting that sheet ends in the error below and leaves the line as it was.
    request.productId = line.productId.value_or(0);
    request.productName = line.name;
    request.title = QStringLiteral("Editar línea");
    request.priceUnit = line.priceUnit;
    request.qty = line.qty;
    request.initialManualPrice = line.manualPrice;
    request.initialTierId = line.priceTierId;
    request.initialUomId = line.uomId;
    std::optional<std::optional<QtyPriceResult>> result = co_await _tasks.run(_showQtyPriceDialog(request), FailureStyle::dialog);
    if (!result || !*result)
        co_return;
    const QtyPriceResult r = **result;
    if (!line.productId) {
        const QString text = failureText(std::make_exception_ptr(std::runtime_error("La línea no tiene producto.")));
        co_await _tasks.run(showErrorDialog(this, text), FailureStyle::logged);
        co_return;
    }
    SalesSessionProvider *session = states().session;
    // If the sheet returns no unit, the cost check uses the line's present one.
    const std::optional<qint64> uom = r.uomId ? r.uomId : line.uomId;
    if (!co_await _tasks.run(session->validateNotBelowCost(_model.orderId(), r.tierId, *line.productId, uom, r.priceUnit, r.qty),
                             FailureStyle::dialog))
        co_return;
    _applyEditedLine(line, r);
}

void QuoteDetailScreen::_applyEditedLine(const Line &line, const QtyPriceResult &result)
{
    // The message appears only when the model took the change; if it did not, nothing is shown and
    // the draft stays as it is.
    if (_model.applySheet(line, result))
        showSnack(this, QStringLiteral("Línea actualizada (pendiente de guardar)."));
}

QCoro::Task<> QuoteDetailScreen::_removeLine(int index)
{
    if (_tasks.isBusy() || !_model.editing() || index < 0 || index >= int(_model.shownLines().size()))
        co_return;
    const Line line = _model.shownLines()[size_t(index)];
    if (!co_await _tasks.confirm(QStringLiteral("Eliminar línea"), QStringLiteral("¿Eliminar esta línea de la cotización?"),
                                 QStringLiteral("Eliminar"), true))
        co_return;
    // The page is not marked busy during the question, so an action may have started meanwhile;
    // removing a line then could disturb it. The line is passed by its copy because its index may
    // have moved.
    if (!_tasks.isBusy())
        _model.removeLine(line);
}

QCoro::Task<> QuoteDetailScreen::_pickLot(qint64 lineId, qint64 productId, QString tracking, double qty)
{
    if (_tasks.isBusy())
        co_return;
    const auto busy = _tasks.busy();
    SalesSessionProvider *session = states().session;
    // Works on a saved line through its server id, not on the draft, which is why the order is
    // loaded again afterwards.
    std::optional<LineIdentityOutcome> outcome = co_await _tasks.run(
        pickLineIdentity(this, *session, lineId, productId, tracking, qty), FailureStyle::dialog);
    // Any outcome other than an update, such as a failure, ends here without a reload or a
    // message.
    if (!outcome || *outcome != LineIdentityOutcome::Updated)
        co_return;
    _reload();
    showSnack(this, QStringLiteral("Lote actualizado."));
}

// ---- Actions -----------------------------------------------------------------------------

QCoro::Task<> QuoteDetailScreen::_confirm()
{
    if (_tasks.isBusy())
        co_return;
    if (!co_await _tasks.confirm(QStringLiteral("Confirmar presupuesto"),
                                 QStringLiteral("¿Realmente deseas confirmar este presupuesto?\n\n"
                                                "Esta acción no se puede deshacer desde el app."),
                                 QStringLiteral("Confirmar")))
        co_return;
    // Checked again because another action may have begun while the question was open.
    if (_tasks.isBusy())
        co_return;
    // Busy from here on: a second "Confirmar" during the credit check starts nothing.
    const auto busy = _tasks.busy();
    SalesSessionProvider *session = states().session;
    // The term is checked before the confirmation, which the app cannot undo. A check that fails
    // to run stops it just as a refusal does.
    if (session->hasCreditControl()) {
        std::optional<PaymentTermCheck> check = co_await _tasks.run(session->validateQuotationPaymentTerm(_model.orderId()),
                                                                    FailureStyle::dialog);
        if (!check)
            co_return;
        if (check->refused()) {
            const QString text = refusalOr(*check,
                                           QStringLiteral("El cliente no puede confirmarse al crédito con el plazo actual."));
            co_await _tasks.run(showErrorDialog(this, text), FailureStyle::logged);
            co_return;
        }
    }
    // Only the order id is sent, so the server confirms the quotation as it is stored there,
    // without lines that exist only in the draft.
    if (!co_await _tasks.run(session->confirmQuotation(_model.orderId()), FailureStyle::dialog))
        co_return;
    _reload();
    showSnack(this, QStringLiteral("Cotización confirmada."));
}

QCoro::Task<> QuoteDetailScreen::_changeCustomer()
{
    PageStack *stack = PageStack::of(this);
    if (!stack || _tasks.isBusy())
        co_return;
    if (_model.editing()) {
        if (!co_await _tasks.confirm(QStringLiteral("Cambiar cliente"),
                                     QStringLiteral("Hay cambios de líneas sin guardar. Para cambiar el cliente se "
                                                    "descartará la edición actual."),
                                     QStringLiteral("Continuar")))
            co_return;
        // Discarded before the picker opens, so closing the picker without a choice does not bring
        // the edit back.
        _model.discard();
    }
    auto *picker = new CustomersListScreen(states(), true);
    std::optional<std::optional<PickedCustomer>> picked = co_await _tasks.run(stack->pushForResult<PickedCustomer>(picker),
                                                                              FailureStyle::logged);
    // Covers a picker that failed, one closed without a choice, and a customer whose id is not a
    // server id above zero.
    if (!picked || !*picked || (*picked)->id <= 0)
        co_return;
    const qint64 customerId = (*picked)->id;
    const QString name = (*picked)->name.trimmed();
    const QString message = name.isEmpty()
                                ? QStringLiteral("¿Cambiar el cliente de esta cotización?")
                                : QStringLiteral("¿Cambiar el cliente de esta cotización a \"") + name + QStringLiteral("\"?");
    if (!co_await _tasks.confirm(QStringLiteral("Confirmar cliente"), message, QStringLiteral("Cambiar")))
        co_return;
    // Nothing was marked busy while the picker and the question were open, so the state is tested
    // once more before the order is changed.
    if (_tasks.isBusy())
        co_return;
    const auto busy = _tasks.busy();
    SalesSessionProvider *session = states().session;
    // The answer is the number of lines that kept their old price: 0 gives the short message, 1 or
    // more a dialog asking to check them.
    const std::optional<int> kept = co_await _tasks.run(session->updateQuotationPartner(_model.orderId(), customerId),
                                                        FailureStyle::dialog);
    if (!kept)
        co_return;
    _reload();
    if (*kept == 0) {
        showSnack(this, QStringLiteral("Cliente actualizado."));
        co_return;
    }
    // A line whose unit's extra price could not be read was not re-priced.
    const QString notice = *kept == 1
                               ? QStringLiteral("El cliente cambió, pero 1 línea conserva su precio anterior: no se "
                                                "pudo leer el precio adicional de su unidad. Revísala antes de confirmar.")
                               : QStringLiteral("El cliente cambió, pero %1 líneas conservan su precio anterior: no se "
                                                "pudo leer el precio adicional de su unidad. Revísalas antes de confirmar.")
                                     .arg(*kept);
    // The reload has already been started, so the new customer is being read while this dialog
    // waits; with 3 lines kept, the plural text carries the 3.
    co_await _tasks.run(showInfoDialog(this, QStringLiteral("Cliente actualizado"), notice), FailureStyle::logged);
}

QCoro::Task<> QuoteDetailScreen::_sendEmail()
{
    if (_tasks.isBusy())
        co_return;
    const auto busy = _tasks.busy();
    SalesSessionProvider *session = states().session;
    // The server sends the stored quotation, identified by its id; the order is then read again to
    // show what the server now holds.
    if (!co_await _tasks.run(session->sendQuotationEmail(_model.orderId()), FailureStyle::dialog))
        co_return;
    _reload();
    showSnack(this, QStringLiteral("Correo enviado."));
}

QCoro::Task<> QuoteDetailScreen::_sharePdf()
{
    if (_tasks.isBusy())
        co_return;
    const auto busy = _tasks.busy();
    // Fetching, the empty-file check and the opening are a single step here, so the success
    // message appears only after all three.
    if (!co_await _tasks.run(fetchAndOpenPdf(states().session, _model.orderId()), FailureStyle::dialog))
        co_return;
    showSnack(this, QStringLiteral("PDF generado y abierto."));
}

// ---- Credit information ------------------------------------------------------------------

void QuoteDetailScreen::_requestCreditInfo(bool force)
{
    // The model decides whether there is anything to ask, and without force it may give no
    // request; the page keeps no record of the last question itself.
    if (std::optional<QuoteCreditRequest> request = _model.creditRequest(force))
        ScreenTasks::launch(_loadCreditInfo(*request));
}

QCoro::Task<> QuoteDetailScreen::_loadCreditInfo(QuoteCreditRequest request)
{
    SalesSessionProvider *session = states().session;
    // Requests share the "credit" ticket, so an answer that a newer request has overtaken is
    // dropped instead of replacing the newer figures.
    std::optional<std::optional<CreditInfo>> info = co_await _tasks.run(
        _tasks.ticket(QStringLiteral("credit")),
        ScreenTasks::attempt(session->getQuotationCreditInfo(request.orderId, request.term, request.amount)),
        FailureStyle::logged);
    if (!info)
        co_return; // gone, or a newer request runs
    // A failed query is passed on too, as an empty value, so the model knows the last answer
    // failed and a later partAskCredit can ask again.
    _model.takeCreditAnswer(std::move(*info));
}
