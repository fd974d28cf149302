#pragma once

#include <QObject>
#include <QPointer>

class SalesSessionProvider;

// The sales-route state object. The root binds it to the session object; all of its server work
// goes through that object.
class SalesRouteProvider : public QObject {
    Q_OBJECT
public:
    explicit SalesRouteProvider(QObject *parent = nullptr);

    // The bound session object, or nullptr before the first binding step.
    SalesSessionProvider *sessionProvider() const { return _sessionProvider; }
    // Written only by the root's binding step.
    void setSessionProvider(SalesSessionProvider *session) { _sessionProvider = session; }
    // The bound session object; throws std::logic_error "SalesSessionProvider no inicializado"
    // while none is bound.
    SalesSessionProvider &session() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<SalesSessionProvider> _sessionProvider;
};
