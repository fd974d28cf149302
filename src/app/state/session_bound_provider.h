#pragma once

#include <QObject>
#include <QPointer>

class SalesSessionProvider;

// A state object whose server work all goes through the session object; the root binds it.
class SessionBoundProvider : public QObject {
    Q_OBJECT
public:
    explicit SessionBoundProvider(QObject *parent = nullptr);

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
