#pragma once

// Internals of BrixalonClient, shared by its source files. Every coroutine here holds a
// BrixalonCorePtr for its whole run, so the state it works on outlives a destroyed client.

#include "models/brixalon_session.h"
#include "services/client/brixalon_exception.h"
#include "services/client/brixalon_http_transport.h"
#include "services/offline/offline_rows.h"
#include "services/shared_outcome.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

using BrixalonJson = nlohmann::ordered_json;

class BrixalonClientCore {
public:
    BrixalonClientCore(const QString &baseUrl, bool allowBadCertificates);
    ~BrixalonClientCore();
    BrixalonClientCore(const BrixalonClientCore &) = delete;
    BrixalonClientCore &operator=(const BrixalonClientCore &) = delete;

    // Owned; freed with deleteLater, since the last holder may let go inside a reply's signal.
    BrixalonHttpTransport *transport;
    qint64 requestCounter = 0;
    std::optional<QString> csrfToken;
    std::optional<QString> db;
    std::optional<QString> login;
    std::optional<QString> password;
    // The session renewal that every call meeting the expiry joins.
    std::optional<SharedOutcome<>> pendingReauthentication;

    // Builds the JSON-RPC envelope around `params`, taking the next request id.
    BrixalonJson envelope(BrixalonJson params);
    bool hasCredentials() const;

    QString withDb(const QString &path) const;
    QString absoluteUrl(const QString &path) const;
    QString originHeader() const;
};

using BrixalonCorePtr = std::shared_ptr<BrixalonClientCore>;

namespace BrixalonRpc {

std::string utf8(const QString &text);

// The decoded body of an answer with a JSON content type, or none.
std::optional<BrixalonJson> jsonBody(const BrixalonHttpAnswer &answer);
BrixalonJson extractResult(const BrixalonHttpAnswer &answer);
QString brixalonErrorToMessage(const BrixalonJson &error);
BrixalonException transportErrorToBrixalonException(const BrixalonHttpAnswer &answer);

QCoro::Task<BrixalonHttpAnswer> postJson(BrixalonCorePtr core, QString path, BrixalonJson envelope);
// POST + result extraction; transport failures raised as their translation.
QCoro::Task<BrixalonJson> send(BrixalonCorePtr core, QString path, BrixalonJson envelope);

QCoro::Task<BrixalonJson> callKw(BrixalonCorePtr core, QString model, QString method, BrixalonJson args, BrixalonJson kwargs,
                                 std::optional<BrixalonJson> context);
QCoro::Task<OfflineRows> searchReadRows(BrixalonCorePtr core, QString model, BrixalonJson context, BrixalonJson domain,
                                        QStringList fields, qint64 limit, qint64 offset, QString order,
                                        std::function<void(BrixalonJson &)> prepare);
QCoro::Task<BrixalonJson> searchRead(BrixalonCorePtr core, QString model, BrixalonJson context, BrixalonJson domain,
                                     QStringList fields, qint64 limit, qint64 offset, std::optional<QString> order);
QCoro::Task<BrixalonSession> authenticate(BrixalonCorePtr core, QString db, QString login, QString password);
QCoro::Task<void> reauthenticate(BrixalonCorePtr core);
QCoro::Task<QStringList> listDatabases(BrixalonCorePtr core);

} // namespace BrixalonRpc

namespace BrixalonReports {

QCoro::Task<QByteArray> getReportPdfViaRpc(BrixalonCorePtr core, BrixalonJson context, QList<qint64> ids, QString reportName);
QCoro::Task<QByteArray> downloadReportPdf(BrixalonCorePtr core, QList<qint64> ids, QString reportName);
QCoro::Task<std::optional<QString>> ensureCsrfToken(BrixalonCorePtr core);

} // namespace BrixalonReports
