/*
 * Builds the context that goes with server calls, and makes device ids. The context is layered:
 * the session's own user context first, then the provider's user and company over it, and last the
 * company keys that are still absent, derived from those present.
 */
#include "state/sales_session_provider.h"
#include "state/sales_session_rules.h"

#include <QRandomGenerator>

CallContext SalesSessionProvider::baseContext() const
{
    CallContext context = CallContext::object();
    if (_f.session) {
        if (_f.session->userContext.is_object()) {
            for (auto it = _f.session->userContext.begin(); it != _f.session->userContext.end(); ++it)
                context[it.key()] = it.value();
        }
        // Set after the copy, so the session's uid wins over one in the user context.
        context["uid"] = _f.session->uid;
    }
    if (!context.contains("lang") || context["lang"].is_null())
        context["lang"] = "es_HN";
    if (_f.companyId)
        context["company_id"] = *_f.companyId;

    // With company 3 and the list 1, 3, both keys become [1, 3]; with company 3 and an empty list,
    // both become [3].
    if (!_f.companyIds.empty()) {
        const CallContext ids(_f.companyIds);
        context["company_ids"] = ids;
        context["allowed_company_ids"] = ids;
    } else if (_f.companyId) {
        context["company_ids"] = CallContext::array({*_f.companyId});
        context["allowed_company_ids"] = CallContext::array({*_f.companyId});
    }
    // From here on only gaps are filled, from company keys that came with the user context. A lone
    // company_id of 3 gives company_ids [3], which the next step copies to allowed_company_ids.
    if (!context.contains("company_ids")) {
        if (context.contains("allowed_company_ids") && context["allowed_company_ids"].is_array())
            context["company_ids"] = context["allowed_company_ids"];
        else if (context.contains("company_id") && context["company_id"].is_number_integer())
            context["company_ids"] = CallContext::array({context["company_id"]});
    }
    if (!context.contains("allowed_company_ids") && context.contains("company_ids") && context["company_ids"].is_array())
        context["allowed_company_ids"] = context["company_ids"];

    if (!_f.deviceId.trimmed().isEmpty())
        context["brixalon_device_id"] = _f.deviceId.toStdString();
    return context;
}

QString SalesSessionRules::generateDeviceId(const QDateTime &now)
{
    // Sixteen digits drawn from the system generator, then the time in milliseconds: BXV-, the
    // digits, a dash and the number.
    static const char digits[] = "0123456789ABCDEF";
    QString hex;
    for (int i = 0; i < 16; ++i)
        hex.append(QLatin1Char(digits[QRandomGenerator::system()->bounded(16)]));
    return (QStringLiteral("BXV-") + hex + QStringLiteral("-") + QString::number(now.toMSecsSinceEpoch())).toUpper();
}
