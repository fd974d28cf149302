#pragma once

#include "state/calendar_provider.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <optional>

class BrixalonDropDown;
class BrixalonTextField;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
struct CalendarEventDetailScreenTestAccess;

// One activity of the agenda: a read-only view and, for a user with the right, an edit form.
// A save or deletion that the server accepts closes the page with true and re-arms or cancels
// this device's reminder; a refused one keeps the edits. Its notes wait behind the one shown.
class CalendarEventDetailScreen : public ModulePage {
    Q_OBJECT
public:
    CalendarEventDetailScreen(const AppStates &states, AgendaEvent event, QWidget *parent = nullptr);

private:
    friend struct CalendarEventDetailScreenTestAccess;

    struct StructuredName {
        QString tipo;
        QString interes;
        QString titulo;
    };

    static StructuredName _parseStructuredName(const QString &name);
    static std::optional<int> _extractReminderMinutes(const QString &text);
    static QString _stripReminderMeta(const QString &text);
    static QString _withReminderMeta(const QString &text, int minutes);
    static QString _fmt(const QDateTime &value);
    bool _canEdit() const;

    QCoro::Task<> _pickDateTime(QDateTime initial, std::function<void(QDateTime)> action);
    QCoro::Task<> _save();
    QCoro::Task<> _delete();
    // The form's values, to tell unsaved changes; Back asks first when there are some.
    QStringList _formState() const;
    QCoro::Task<> _leave();
    // A refused save or deletion: clears its flag and queues why.
    void _refused(bool &running, const QString &failure);

    QWidget *_buildView();
    QWidget *_buildEdit();
    // Shows the fields in the view and the form and the rights in the controls.
    void _rebuild();
    QString _name() const;

    qint64 _eventId = 0;
    QString _tipo;
    QString _interes;
    QDateTime _start;
    QDateTime _stop;
    int _reminderMinutes = 0;
    bool _reminderSetHere = false; // this device holds a reminder of the activity
    std::optional<qint64> _ownerUserId;
    bool _editing = false;
    QStringList _loadedForm;
    bool _saving = false;
    bool _deleting = false;

    QToolButton *_toggle;
    QToolButton *_barSave;
    QStackedWidget *_bodies;
    // View
    QLabel *_heading;
    QLabel *_startLine;
    QLabel *_stopLine;
    QLabel *_placeLine;
    QLabel *_reminderLine;
    QLabel *_notes;
    QLabel *_tip;
    // Form
    QWidget *_inputs;
    BrixalonDropDown *_tipoBox;
    BrixalonDropDown *_interesBox;
    BrixalonTextField *_titleCtrl;
    QPushButton *_startBox;
    QPushButton *_stopBox;
    BrixalonDropDown *_reminderBox;
    BrixalonTextField *_locationCtrl;
    QPlainTextEdit *_descriptionCtrl;
    QWidget *_actions;
    QPushButton *_saveButton;
    QPushButton *_deleteButton;
    QLabel *_noRights;
    ScreenTasks _tasks{this};
};
