#pragma once

#include "state/calendar_provider.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>

#include <optional>
#include <vector>

class LoadPanel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
struct CalendarScreenTestAccess;
struct NewActivityDraft;

// The agenda: one user's activities from an hour ago to seven days ahead. Loading the own agenda
// re-arms this device's reminders. Supervisors and route administrators switch to the agenda of
// one of their salespeople with "Cambiar agenda"; the add button creates an activity.
class CalendarScreen : public ModulePage {
    Q_OBJECT
public:
    explicit CalendarScreen(const AppStates &states, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend struct CalendarScreenTestAccess;

    // A new load of the shown agenda; the list shows its answer.
    QCoro::Task<> _refresh();
    QCoro::Task<> _pickUser();
    QCoro::Task<> _createEvent();
    // Opens the activity and reloads when it closes with true.
    QCoro::Task<> _open(AgendaEvent event);

    static int _extractReminderMin(const QString &description);

    qint64 _ownUid() const;
    qint64 _shownUserId() const;
    void _showEvents(const std::vector<AgendaEvent> &events);
    void _updateActions();

    std::optional<qint64> _selectedUserId;
    QString _selectedUserName = QStringLiteral("Mi agenda");
    bool _loadedOnce = false;
    QToolButton *_switch;
    QToolButton *_reload;
    QPushButton *_add;
    QWidget *_rows;
    QVBoxLayout *_rowsLayout;
    LoadPanel *_panel;
    ScreenTasks _tasks{this};
};
