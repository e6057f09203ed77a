/*
 * Keeps one SMS gateway client for the whole process and refreshes its accounts from the store's
 * registration rows. smsGateway builds the client on its first call. RefreshSmsAccount then
 * replaces its accounts in place, so every caller sees the last account tried. When no row has a
 * balance, the last row tried stays set.
 */
#include "workspace/smsaccounts.h"

#include "app/log.h"
#include "app/settings.h"
#include "app/startup_settings.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "data/services.h"

namespace vx {

SmsGateway &smsGateway()
{
    // The lambda runs only on the first call and later calls return the same object, so the host
    // and account come from the settings in effect at that first call.
    static SmsGateway *gateway = [] {
        auto *g = new SmsGateway(processSettings().smsHost);
        g->setOrdinaryAccount({processSettings().smsUserName, processSettings().smsPassword});
        // The clock asks for the server time on each use instead of keeping one value.
        g->setClock([] { return GetServerTime(); });
        return g;
    }();
    return *gateway;
}

bool RefreshSmsAccount(Connection &connection, const QString &storeCode, int kind,
                       const QString &settingsPath)
{
    try {
        Dataset ds(&connection);
        // in_time is the registration's own stamp: the newest registration is tried first.
        ds.setSql(QStringLiteral("select a.zcxlh,a.xlhmm from VX_dxzc a inner join VX_dxzcmx b "
                                 "on a.id=b.id where a.ISYX=:isyx and b.mdbh=:mdbh "
                                 "order by a.in_time desc"));
        ds.setParam(QStringLiteral("isyx"), kind);
        ds.setParam(QStringLiteral("mdbh"), storeCode.trimmed());
        ds.open();
        SmsGateway &gateway = smsGateway();
        Settings settings(settingsPath);
        // No rows means the loop never runs and the result is false.
        for (int row = 0; row < ds.rowCount(); ++row) {
            const SmsAccount account{ds.value(row, QStringLiteral("zcxlh")).toString().trimmed(),
                                     ds.value(row, QStringLiteral("xlhmm")).toString().trimmed()};
            // Any kind other than 0 is handled as the marketing account.
            if (kind == 0) {
                settings.setSmsUserName(account.appId);
                settings.setSmsPassWord(account.secret);
                gateway.setOrdinaryAccount(account);
            } else {
                gateway.setMarketingAccount(account);
            }
            bool ok = false;
            // Each row's account is set before its balance is asked. A reply of " 12.5 " trims to
            // 12.5 and ends the walk with true. "0" parses but is not above zero, and an empty or
            // non-numeric reply leaves ok false; both move on to the next row.
            const double balance = gateway.balance(kind).trimmed().toDouble(&ok);
            if (ok && balance > 0)
                return true;
        }
    } catch (const std::exception &e) {
        // A throw during any row ends the whole walk, and the function returns false.
        WriteLogLine(QStringLiteral("SMSERROR:") + QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace vx
