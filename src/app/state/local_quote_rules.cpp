/*
 * Turns queued quotations into what their list shows: order, search matches, pending count, row
 * texts and where a row opens. The functions keep no state, and `sort` is the one that changes its
 * argument. `isSynced` is the shared test behind the order, the count, the subtitle and the
 * opening rule, so a change to it moves all four.
 */
#include "state/local_quote_rules.h"

#include "services/server_values.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>

namespace LocalQuoteRules {

namespace {
QDateTime dateOf(const OfflineQuotation &record)
{
    // `updatedAt` wins whenever it is not empty, even if it then fails to parse; `createdAt` is
    // not tried as a second chance.
    const QString text = record.updatedAt.isEmpty() ? record.createdAt : record.updatedAt;
    if (const std::optional<QDateTime> parsed = ServerValues::parseIso(text))
        return *parsed;
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0));
}
} // namespace

bool isSynced(const OfflineQuotation &record) { return record.status == QLatin1String("synced"); }

void sort(std::vector<OfflineQuotation> &records)
{
    struct Keyed {
        bool synced;
        QDateTime date;
        OfflineQuotation *record;
    };
    // Each date is parsed once here rather than in every comparison. The pointers stay valid
    // because `records` is not resized before the final assignment.
    std::vector<Keyed> keyed;
    keyed.reserve(records.size());
    for (OfflineQuotation &record : records)
        keyed.push_back({isSynced(record), dateOf(record), &record});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        // Pending goes before synced whatever the dates; the dates decide only within a group.
        if (a.synced != b.synced)
            return !a.synced;
        return a.date > b.date;
    });
    std::vector<OfflineQuotation> sorted;
    sorted.reserve(records.size());
    // Records are moved out only after sorting, since the keys point at them; `records` then takes
    // over the new vector.
    for (const Keyed &k : keyed)
        sorted.push_back(std::move(*k.record));
    records = std::move(sorted);
}

std::vector<OfflineQuotation> filtered(const std::vector<OfflineQuotation> &records, const QString &text)
{
    // The needle and the fields are both lowercased and matched anywhere: " Ana " becomes "ana"
    // and finds "Mariana".
    const QString needle = text.trimmed().toLower();
    if (needle.isEmpty())
        return records;
    std::vector<OfflineQuotation> kept;
    for (const OfflineQuotation &record : records)
        if (record.partnerName.toLower().contains(needle) || record.serverName.value_or(QString()).toLower().contains(needle)
            || record.localId.toLower().contains(needle))
            kept.push_back(record);
    return kept;
}

int pendingCount(const std::vector<OfflineQuotation> &records)
{
    return int(std::count_if(records.begin(), records.end(), [](const OfflineQuotation &r) { return !isSynced(r); }));
}

QString title(const OfflineQuotation &record) { return record.partnerName.isEmpty() ? record.localId : record.partnerName; }

QString syncError(const OfflineQuotation &record) { return record.syncError.value_or(QString()).trimmed(); }

QString subtitle(const OfflineQuotation &record, const QString &amount)
{
    const QString serverName = record.serverName.value_or(QString());
    if (isSynced(record) && !serverName.isEmpty())
        return QStringLiteral("Sincronizada: ") + serverName + QStringLiteral(" • ") + amount;
    // `syncError` trims, so an error of blanks alone does not raise the alert text.
    if (!syncError(record).isEmpty())
        return QStringLiteral("Pendiente con alerta • ") + amount;
    return QStringLiteral("Pendiente de sincronizar • ") + amount;
}

QString amountText(const std::optional<QString> &serverTotal, const QString &localSubtotal)
{
    if (serverTotal)
        return QStringLiteral("Total: ") + *serverTotal;
    return QStringLiteral("Subtotal sin impuestos: ") + localSubtotal;
}

QString changedAtText(const OfflineQuotation &record)
{
    QString text = record.updatedAt.isEmpty() ? record.createdAt : record.updatedAt;
    // A time parsed as 18:30 UTC shows as 12:30 on a device at UTC-6.
    if (const std::optional<QDateTime> parsed = ServerValues::parseIso(text))
        return parsed->toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    return text;
}

bool opensOnServer(const OfflineQuotation &record, bool online)
{
    // A missing, zero or negative server id counts as unusable.
    return isSynced(record) && online && record.serverId.value_or(0) > 0;
}

} // namespace LocalQuoteRules
