/*
 * Shows a customer's point on a map panel and, when editable, lets the user type new coordinates
 * and store them. The draft holds the chosen position: the coordinates dialog writes to it,
 * _rebuild draws from it and _save sends it through the session object. After a successful save
 * the page pops itself with the stored position as its result. One ScreenTasks object runs both
 * coroutines, and its busy state keeps them from overlapping.
 */
#include "ui/screens/customers/partner_location_screen.h"

#include "state/sales_session_provider.h"
#include "ui/screens/customers/coordinates_dialog.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/button_spinner.h"
#include "ui/widgets/desktop_map_fallback.h"
#include "ui/widgets/page_stack.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QToolButton>

namespace {
const QString kSaveLabel = QStringLiteral("Guardar ubicación");

// Two buttons of equal width side by side; one above the other when the row is too narrow
// for both labels.
class ButtonPair : public QWidget {
public:
    // The layout is given this widget as its parent, and adding the buttons to it makes them
    // children of the pair, so the pair owns both.
    ButtonPair(QPushButton *first, QPushButton *second) : _first(first), _second(second)
    {
        _row = new QBoxLayout(QBoxLayout::LeftToRight, this);
        _row->setContentsMargins(0, 0, 0, 0);
        _row->setSpacing(12);
        _row->addWidget(first, 1);
        _row->addWidget(second, 1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // With a width of 412 and the spacing of 12, each half is 200: labels needing 180 and 200
        // stay side by side, while one needing 201 stacks the pair.
        const int half = (width() - _row->spacing()) / 2;
        const bool fits = _first->sizeHint().width() <= half && _second->sizeHint().width() <= half;
        _row->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }

private:
    QPushButton *_first;
    QPushButton *_second;
    QBoxLayout *_row;
};
} // namespace

// The save action must exist before _rebuild runs, because _rebuild hands it to the busy controls
// together with the footer buttons. A read-only page gets neither the action nor the failure
// wording, since both coroutines return at once there.
PartnerLocationScreen::PartnerLocationScreen(const AppStates &states, qint64 partnerId, const QString &partnerName,
                                             std::optional<double> latitude, std::optional<double> longitude, bool editable,
                                             QWidget *parent)
    : ModulePage(states, partnerName, parent), _partnerId(partnerId), _partnerName(partnerName), _editable(editable),
      _draft(latitude, longitude)
{
    setObjectName(QStringLiteral("PartnerLocationScreen"));
    if (_editable) {
        _saveAction = makeBrixalonIconButton(BrixalonIconKind::save, kSaveLabel);
        _saveAction->setObjectName(QStringLiteral("saveLocationAction"));
        connect(_saveAction, &QToolButton::clicked, this, [this] { ScreenTasks::launch(_save()); });
        appBar()->addAction(_saveAction);
        FailureWording wording;
        wording.prefix = QStringLiteral("No se pudo guardar la ubicación: ");
        wording.otherPrefix.clear();
        _tasks.setWording(wording);
    }
    _rebuild();
}

// Replaces the whole map widget instead of updating it, so it runs once at construction and again
// after each accepted edit. The list holds one point, or none while the draft has no position.
void PartnerLocationScreen::_rebuild()
{
    QList<BrixalonMapPoint> points;
    if (const auto &p = _draft.pickedPosition())
        points.append({_partnerName, p->latitude, p->longitude});
    const QString subtitle = _editable ? QStringLiteral("Ubicación editable del cliente.")
                                       : QStringLiteral("Ubicación del cliente.");
    auto *map = new DesktopMapFallback(_partnerName, subtitle, points, _editable ? _footer() : nullptr, this);
    if (_map) {
        // replaceWidget returns the old layout item, which now belongs to the caller. Deleting
        // that item does not delete its widget, so the old map is deleted separately.
        delete body()->replaceWidget(_map, map);
        delete _map;
    } else {
        body()->addWidget(map, 1);
    }
    _map = map;
    if (_editable) {
        // _footer() has just created new buttons, so the busy controls and the spinner must be
        // bound again to them and not to those of the replaced map.
        _tasks.setBusyControls({_saveAction, _editButton, _saveButton});
        _tasks.setBusyChanged([this, spinner = new ButtonSpinner(_saveButton, brixalonTheme().colors.onPrimary)] {
            spinner->setSpinning(_tasks.isBusy());
        });
    }
}

QWidget *PartnerLocationScreen::_footer()
{
    _editButton = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Editar coordenadas"), BrixalonIconKind::edit);
    _editButton->setObjectName(QStringLiteral("editCoordinates"));
    _saveButton = makeBrixalonButton(BrixalonButtonStyle::filled, kSaveLabel, BrixalonIconKind::save);
    _saveButton->setObjectName(QStringLiteral("saveLocation"));
    auto *footer = new ButtonPair(_editButton, _saveButton);
    connect(_editButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_editDesktopCoordinates()); });
    connect(_saveButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_save()); });
    return footer;
}

QCoro::Task<> PartnerLocationScreen::_editDesktopCoordinates()
{
    if (!_editable || _tasks.isBusy())
        co_return;
    const auto typed = co_await _tasks.run(askCoordinates(this, _draft.latitudeText(), _draft.longitudeText()),
                                           FailureStyle::dialog);
    // The outer optional is empty when the task gave no result, the inner one when the dialog
    // closed without coordinates.
    if (!typed || !*typed)
        co_return;
    // The page is redrawn only when the draft accepts the values; otherwise the shown map stays as
    // it is.
    if (!_draft.apply((*typed)->latitude, (*typed)->longitude)) {
        co_await _tasks.run(showErrorDialog(this, QStringLiteral("Coordenadas inválidas.")), FailureStyle::dialog);
        co_return;
    }
    _rebuild();
}

QCoro::Task<> PartnerLocationScreen::_save()
{
    if (!_editable || _tasks.isBusy())
        co_return;
    if (!_draft.pickedPosition()) {
        co_await _tasks.run(
            showErrorDialog(this, QStringLiteral("Aún no hay un punto elegido. Usa \"Editar coordenadas\" para indicarlo.")),
            FailureStyle::dialog);
        co_return;
    }
    if (!_draft.savable()) {
        co_await _tasks.run(showErrorDialog(this, QStringLiteral("Coordenadas inválidas.")), FailureStyle::dialog);
        co_return;
    }
    // Copied before the wait, so the position handed to the opener is exactly the one that was
    // sent.
    const GeoPosition position = *_draft.pickedPosition();
    // Taken only after the checks and held until the coroutine ends; meanwhile a second click
    // finds isBusy() true and returns.
    const auto saving = _tasks.busy();
    SalesSessionProvider *session = states().session;
    const auto saved = co_await _tasks.run(session->setPartnerCoords(_partnerId, position.latitude, position.longitude),
                                           FailureStyle::dialog);
    // On a failed save the page stays open with its draft, so the user can try again.
    if (!saved)
        co_return;
    if (PageStack *stack = PageStack::of(this))
        stack->pop(PickedLocation{position.latitude, position.longitude});
}
