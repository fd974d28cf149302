#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

// Shown while the saved connection signs in again: the connection tile, "Reconectando con
// BRIXALON", which server is used, a running progress bar and "Cambiar datos de acceso".
class ReconnectingScreen : public QWidget {
    Q_OBJECT
public:
    ReconnectingScreen(const QString &serverUrl, std::function<void()> onChangeCredentials, QWidget *parent = nullptr);

    static QString detailText(const QString &serverUrl);
    QString serverUrl() const { return _serverUrl; }
    QPushButton *changeCredentialsButton() const { return _change; }

private:
    QString _serverUrl;
    QPushButton *_change;
};
