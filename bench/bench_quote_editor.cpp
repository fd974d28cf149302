// The server quotation editor with a quotation of 200 lines, in edit mode on a 1440 x 900
// window against the stand-in: one line edit, from the sheet's result reaching the editor to
// the repainted window, and an arriving credit answer, to the repainted window. Medians.
#include "bench_support.h"
#include "quotes_fixture.h"

#include "state/app_states.h"
#include "state/qty_price_result.h"
#include "ui/screens/quotations/editor/quote_detail_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/lazy_row_list.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <cstdio>

// Reads and calls the screen's underscore members directly, so a change to them has to be followed
// here. The three state tests differ in what they wait for, and the choice between them decides
// what a measurement includes.
struct QuoteDetailScreenTestAccess {
    static bool ready(const QuoteDetailScreen &s)
    {
        return s._model.isLoaded() && s._panel->face() == LoadPanel::Face::content && s._linesList && s._pending == 0
               && !s._refreshQueued;
    }
    // Unlike refreshed(), this also waits for the credit answer.
    static bool idle(const QuoteDetailScreen &s) { return s._pending == 0 && !s._refreshQueued && !s._model.creditPending(); }
    static bool refreshed(const QuoteDetailScreen &s) { return s._pending == 0 && !s._refreshQueued; }
    static void enterEditMode(QuoteDetailScreen &s) { s._enterEditMode(); }
    static bool editing(const QuoteDetailScreen &s) { return s._model.editing(); }
    static LazyRowList *lines(const QuoteDetailScreen &s) { return s._linesList; }
    // What the sheet hands back for line `index`: a new quantity, the rest as it was.
    static void applySheetResult(QuoteDetailScreen &s, int index, double qty)
    {
        // The line is copied, so the values handed on stay as they were while the edit is applied.
        const QuoteDraft::Line line = s._model.shownLines()[size_t(index)];
        // Filled by position: the order here has to follow that of QtyPriceResult.
        const QtyPriceResult result{line.manualPrice, line.priceUnit, qty, line.priceTierId, line.uomId};
        s._applyEditedLine(line, result);
    }
    static void answerCredit(QuoteDetailScreen &s, CreditInfo info) { s._model.takeCreditAnswer(std::move(info)); }
};

namespace {

using Access = QuoteDetailScreenTestAccess;
using quotestest::Json;

// Processes events until the condition holds, but gives up after 120 seconds without telling the
// caller. A caller that depends on the outcome must test the condition again.
template <typename Pred> void spinUntil(Pred done)
{
    QElapsedTimer ceiling;
    ceiling.start();
    while (!done() && ceiling.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The status alternates with i, so consecutive answers differ. For i = 5 it is "cash" with the
// message "Solo contado.", 995 available, 5 overdue and 2 days.
CreditInfo creditAnswer(int i)
{
    static const char *statuses[] = {"credit", "cash"};
    return CreditInfo{Json{{"enabled", true},
                           {"credit_status", statuses[i % 2]},
                           {"credit_status_message", i % 2 ? "Solo contado." : ""},
                           {"credit_available_amount", 1000.0 - i},
                           {"credit_overdue_amount", double(i % 7)},
                           {"credit_max_overdue_days", i % 3},
                           {"terms", Json::array({Json{{"id", 0}, {"name", "Contado"}, {"days", 0}}})}}};
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is constructed, so the variable has
    // to be set before that. A value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installBrixalonEnterpriseTheme(app);
    constexpr int kLines = 200;
    constexpr int kRuns = 60;

    quotestest::Shop shop;
    std::vector<std::tuple<int, double, double>> lines;
    for (int i = 0; i < kLines; ++i)
        lines.emplace_back(i % 2 ? shop.rebar : shop.cement, 1 + i % 9, 10.0 + i % 5);
    const int order = shop.addOrder(lines);
    shop.srv.server.writeRecord("res.partner", shop.customer, Json{{"credit_limit", 100000.0}});
    quotestest::Session session(shop);

    AppStates states;
    states.session = &session.p();
    PageStack stack;
    stack.resize(1440, 900);
    stack.setFirstPage(new QWidget);
    stack.show();
    auto *screen = new QuoteDetailScreen(states, order);
    stack.push(screen);
    spinUntil([&] { return Access::ready(*screen); });
    Access::enterEditMode(*screen);
    spinUntil([&] { return Access::editing(*screen) && Access::ready(*screen) && Access::idle(*screen); });
    // The waits above also end at their time limit, so loading is checked once more before
    // anything is measured.
    if (!Access::ready(*screen)) {
        std::fprintf(stderr, "the quotation did not load\n");
        return 1;
    }
    // The last lines are in view: the edited ones are painted.
    QScrollBar *bar = Access::lines(*screen)->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Work caused by scrolling and the first painting is finished here, outside the first run.
    spinUntil([&] { return Access::idle(*screen); });
    stack.repaint();

    std::vector<double> edits, applied, refreshed;
    // The first five runs warm up and are dropped, leaving kRuns values.
    for (int run = 0; run < kRuns + 5; ++run) {
        // Cycles through the last eight lines, 199 down to 192, which the scrolling brought into
        // view.
        const int index = kLines - 1 - run % 8;
        QElapsedTimer clock;
        clock.start();
        Access::applySheetResult(*screen, index, 2.0 + run);
        const double a = double(clock.nsecsElapsed()) / 1e6;
        // Waits for the refresh only; waiting for idle() would add the credit request to the
        // edit's time.
        spinUntil([&] { return Access::refreshed(*screen); });
        const double r = double(clock.nsecsElapsed()) / 1e6;
        // repaint() paints before it returns, so the next clock reading includes the painting. An
        // update() would only queue it.
        stack.repaint();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (run >= 5) {
            edits.push_back(ms);
            applied.push_back(a);
            refreshed.push_back(r);
        }
        // The credit request the new amount started ends before the next run.
        spinUntil([&] { return Access::idle(*screen); });
    }

    // Detail: one row built again by itself.
    std::vector<double> rows;
    // Times the call alone, with no event processing or repaint and no warm-up runs.
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        Access::lines(*screen)->refreshRow(kLines - 1);
        rows.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("one row built again: median %.2f ms\n", bench::median(rows));

    std::vector<double> answers;
    for (int run = 0; run < kRuns + 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        // The answer goes straight into the model, so no request to the server is part of this
        // time.
        Access::answerCredit(*screen, creditAnswer(run));
        spinUntil([&] { return Access::refreshed(*screen); });
        stack.repaint();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (run >= 5)
            answers.push_back(ms);
    }

    // Needs at least one value, as the iterator is dereferenced unchecked; the kRuns kept runs
    // provide them.
    const auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("line edits: %d runs, median %.2f ms, worst %.2f ms\n", kRuns, bench::median(edits), worst(edits));
    // Both figures count from the start of the edit, so the second contains the first: 2 ms and 5
    // ms mean 3 ms between them.
    std::printf("line edits: the draft and its row %.2f ms, the queued refresh done at %.2f ms (medians)\n",
                bench::median(applied), bench::median(refreshed));
    std::printf("credit answers: %d runs, median %.2f ms, worst %.2f ms\n", kRuns, bench::median(answers), worst(answers));
    std::printf("quote_editor_line_edit_ms_200: %.2f\n", bench::median(edits));
    std::printf("quote_editor_credit_answer_ms_200: %.2f\n", bench::median(answers));
    return 0;
}
