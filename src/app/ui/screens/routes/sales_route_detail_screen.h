#pragma once

#include "state/route_records.h"
#include "state/route_visit_registration.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class LoadPanel;
class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

// One route's plan for today: the day's figures, the tracking state and a card per planned
// customer, whose menu registers visits (with an evidence photo or a quotation), creates
// quotations and opens coordinates and directions; "Clientes" adds customers to today's
// weekday. Tracking starts once, after the plan has loaded, and only for the signed-in route
// user whose route it is; the tracking row says while the position is asked and when there is
// none. While a visit, a quotation or a new stop is on its way, the stop menus stay shut.
// Follows the session object and the route state object.
class SalesRouteDetailScreen : public ModulePage {
    Q_OBJECT
public:
    SalesRouteDetailScreen(const AppStates &states, qint64 routeId, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _refresh();
    QCoro::Task<> _reload();
    // True when the plan is shown on a live screen.
    QCoro::Task<bool> _load();
    void _rebuild();
    // A session or route notification: amounts and tracking are redrawn, the stop cards stay.
    void _stateChanged();
    // The header's day figures and target, in the session's money format (the header is built).
    void _showAmounts();
    QWidget *_header(const RoutePlan &plan);
    // The tracking row's icon and text, in `_trackingStatus`.
    void _showTracking();
    // Stop menus are shut while an action runs.
    void _showBusy();
    QWidget *_stopCard(const RoutePlanStop &stop);
    QMenu *_stopMenu(const RoutePlanStop &stop, QWidget *parent);
    QCoro::Task<> _openCustomer(RoutePlanStop stop);
    QCoro::Task<> _openPartnerLocation(RoutePlanStop stop);
    // Registers the visit the dialog answered; none when done, else why not.
    QCoro::Task<std::optional<QString>> _submitVisit(RouteVisitRequest request,
                                                     std::shared_ptr<std::optional<RouteVisitOutcome>> outcome);
    QCoro::Task<> _registerVisit(qint64 partnerId, QString partnerName, qint64 lineId, bool withQuotation);
    QCoro::Task<> _createQuotationOnly(qint64 partnerId);
    QCoro::Task<> _addCustomer(bool createFirst);
    QCoro::Task<> _customersSheet();
    QCoro::Task<> _startMandatoryTracking();
    void _openQuotation(qint64 orderId);
    // The editor of `orderId`; when it closes, the day's figures are read again.
    QCoro::Task<> _editQuotation(qint64 orderId);
    // Reads the plan again and redraws its figures, the stop cards kept.
    QCoro::Task<> _reloadFigures();
    void _placeCustomersButton();

    qint64 _routeId;
    std::optional<RoutePlan> _plan;
    bool _trackingAttempted = false;
    // How this screen's tracking start went, for the tracking row while not tracking.
    enum class TrackingStart { starting, locating, noPosition };
    TrackingStart _trackingStart = TrackingStart::starting;
    QPointer<QWidget> _trackingStatus;
    QPointer<QLabel> _todayLabel;
    QPointer<QLabel> _targetLabel;
    std::optional<qint64> _routeUserId;
    RouteVisitRegistration _visits;
    LoadPanel *_panel;
    QVBoxLayout *_column;
    QPushButton *_customers;
    ScreenTasks _tasks{this};
};
