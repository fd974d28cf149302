#pragma once

#include "state/app_states.h"
#include "state/customer_records.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QWidget>

class BrixalonTextField;
class BrixalonTileGrid;
class LoadPanel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SectionCard;

namespace detail {
class ClosingMetric;
class NoteField;
} // namespace detail

// The collector's current cash closing as the server keeps it: expected, counted and the
// difference, the collections in it and, while it is open, the counted cash and a note to
// close it with.
class CollectionClosingPanel : public QWidget {
    Q_OBJECT
public:
    explicit CollectionClosingPanel(const AppStates &states, QWidget *parent = nullptr);

private:
    void _reload();
    QCoro::Task<> _load();
    QCoro::Task<> _close();
    void showClosing();
    // Fills an empty counted field of an open closing with the expected cash.
    void prefill();
    void showBusy();

    AppStates _states;
    bool _loaded = false;
    CollectionClosing _closing;
    LoadPanel *_panel;
    SectionCard *_card;
    QToolButton *_refresh;
    BrixalonTileGrid *_metrics;
    detail::ClosingMetric *_expected;
    detail::ClosingMetric *_counted;
    detail::ClosingMetric *_difference;
    QWidget *_form;
    BrixalonTextField *_countedField;
    detail::NoteField *_note;
    QPushButton *_closeButton;
    QVBoxLayout *_lines;
    ScreenTasks _tasks{this};
};
