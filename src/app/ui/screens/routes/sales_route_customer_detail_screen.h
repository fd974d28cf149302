#pragma once

#include "state/customer_records.h"
#include "state/route_records.h"
#include "state/route_visit_registration.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>

#include <optional>

class QVBoxLayout;

// The working page of one planned customer of a route: map section, customer, credit,
// actions (directions, location, visits, quotations, setting coordinates) and purchase
// suggestions. Every back action pops it with true when coordinates were set here, so the
// route of the day reloads. Follows the session object; a card skipped offline loads when the
// connection returns.
class SalesRouteCustomerDetailScreen : public ModulePage {
    Q_OBJECT
public:
    SalesRouteCustomerDetailScreen(const AppStates &states, qint64 routeId, const RoutePlanStop &stop, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool _hasCoords() const;
    void _rebuild();
    QWidget *_buildMapSection();
    QWidget *_customerCard();
    QWidget *_creditCard();
    QWidget *_actionsCard();
    QWidget *_purchaseSuggestionsCard();
    QCoro::Task<> _loadCreditInfo();
    QCoro::Task<> _loadPurchaseSuggestions();
    void _openDirections();
    QCoro::Task<> _openMapView();
    // Registers the visit the dialog answered; none when done, else why not.
    QCoro::Task<std::optional<QString>> _submitVisit(RouteVisitRequest request,
                                                     std::shared_ptr<std::optional<RouteVisitOutcome>> outcome);
    QCoro::Task<> _registerVisit(bool withQuotation);
    QCoro::Task<> _createQuotation();
    QCoro::Task<> _setLocationOnMap();
    QCoro::Task<> _geolocateCustomer();
    void _takeCoordinates(double latitude, double longitude);
    void _snack(const QString &text);
    void _openQuotation(qint64 orderId);
    void _openOfflineQuotation(const QString &localId);
    void _onSessionChanged();

    qint64 _routeId;
    RoutePlanStop _stop;
    qint64 _partnerId;
    QString _partnerName;
    QString _partnerAddress;
    std::optional<double> _latitude;
    std::optional<double> _longitude;
    bool _locationChanged = false;
    bool _loadedOnce = false;

    bool _loadingSuggestions = true;
    std::optional<PurchaseSuggestions> _suggestions;
    std::optional<QString> _suggestionsError;
    bool _suggestionsSkipped = false; // skipped offline: loads when the connection returns
    bool _loadingCredit = true;
    std::optional<CreditProfile> _creditProfile;
    std::optional<QString> _creditError;
    bool _creditSkipped = false;
    bool _creatingQuotation = false;

    RouteVisitRegistration _visits;
    QVBoxLayout *_column;
    ScreenTasks _tasks{this};
};
