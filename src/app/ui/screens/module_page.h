#pragma once

#include "state/app_states.h"

#include <QPointer>
#include <QWidget>

class BrixalonAppBar;
class QVBoxLayout;

// A pushed page of one module: its title bar and, below it, the module's content area.
class ModulePage : public QWidget {
    Q_OBJECT
public:
    ModulePage(const AppStates &states, const QString &title, QWidget *parent = nullptr);

    BrixalonAppBar *appBar() const { return _appBar; }

protected:
    // The control that gets the focus when the page shows (also on the page stack, which would
    // otherwise focus its first control, the title bar's back button).
    void setInitialFocus(QWidget *widget);
    void showEvent(QShowEvent *event) override;

    // Where the module lays out its content.
    QVBoxLayout *body() const { return _body; }
    const AppStates &states() const { return _states; }

private:
    AppStates _states;
    BrixalonAppBar *_appBar;
    QVBoxLayout *_body;
    QPointer<QWidget> _initialFocus;
};
