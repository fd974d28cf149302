#pragma once

#include "state/app_states.h"
#include "ui/widgets/scrolled_column.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>

class BrixalonAppBar;
class LoadPanel;
class QToolButton;
class QVBoxLayout;
class ScreenTasks;

// The result area of a list screen: a load panel around a scrolled, centred column.
struct ListPanel {
    LoadPanel *panel;
    QScrollArea *scroll;
    QWidget *column; // give it its own layout
};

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

    // The title bar's "Actualizar" button (object name `name`), running `refresh`.
    QToolButton *addRefreshAction(std::function<void()> refresh, const char *name = "reload");
    // Adds to the body (stretching) a load panel around a scrolled column `margins` from its
    // edges and at most `maxWidth` wide; its failure face reads `failureTitle` and "Reintentar"
    // runs `retry` (no button without one); `tasks` show their loading and failures on it.
    ListPanel addListPanel(ScreenTasks &tasks, const QString &failureTitle, std::function<void()> retry, const QMargins &margins,
                           int maxWidth = QWIDGETSIZE_MAX);

    // Where the module lays out its content.
    QVBoxLayout *body() const { return _body; }
    const AppStates &states() const { return _states; }

private:
    AppStates _states;
    BrixalonAppBar *_appBar;
    QVBoxLayout *_body;
    QPointer<QWidget> _initialFocus;
};
