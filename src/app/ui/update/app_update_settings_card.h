#pragma once

#include "services/update/app_update_config.h"
#include "ui/widgets/brixalon_card.h"

class QLabel;
class QPushButton;

// The settings screen's card with the installed version and the "Buscar" button.
class AppUpdateSettingsCard : public BrixalonCard {
    Q_OBJECT
public:
    explicit AppUpdateSettingsCard(AppUpdateConfig config = {}, QWidget *parent = nullptr);

    QString versionText() const { return _versionText; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _elide();

    AppUpdateConfig _config;
    QString _versionText;
    QLabel *_versionLabel;
    QPushButton *_searchButton;
};
