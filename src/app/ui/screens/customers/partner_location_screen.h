#pragma once

#include "state/customer_records.h"
#include "state/partner_location_draft.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>

#include <optional>

class QPushButton;
class QToolButton;

// A customer's coordinates as a coordinate list with web-map links. When `editable`, typed
// coordinates replace the shown point and "Guardar ubicación" stores them on the customer,
// then pops them as a PickedLocation.
class PartnerLocationScreen : public ModulePage {
    Q_OBJECT
public:
    PartnerLocationScreen(const AppStates &states, qint64 partnerId, const QString &partnerName, std::optional<double> latitude,
                          std::optional<double> longitude, bool editable, QWidget *parent = nullptr);

private:
    void _rebuild();
    QCoro::Task<> _editDesktopCoordinates();
    QCoro::Task<> _save();
    QWidget *_footer();

    qint64 _partnerId;
    QString _partnerName;
    bool _editable;
    PartnerLocationDraft _draft;
    QWidget *_map = nullptr;
    QToolButton *_saveAction = nullptr;
    QPushButton *_editButton = nullptr;
    QPushButton *_saveButton = nullptr;
    ScreenTasks _tasks{this};
};
