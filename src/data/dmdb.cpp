/*
 * Opens and closes the process-wide data module: the shared connection is configured from start-up
 * and file settings, handed to the shared services, and the two rights datasets are reopened per
 * user.
 */
#include "data/dmdb.h"

#include "app/routines.h"
#include "app/settings.h"
#include "data/services.h"
#include "data/session.h"

#include <QDir>

namespace vx {

TDMDB &TDMDB::instance()
{
    static TDMDB module;
    return module;
}

void TDMDB::openConnection(const StartupSettings &settings, const QString &settingsPath)
{
    // Closing first lets the same module be reopened with new settings.
    RFConn.close();
    const Settings file(settingsPath);
    TransportOptions options;
    options.address = settings.serverAddress.trimmed();
    options.port = settings.port;
    const QString ca = file.caFile().trimmed();
    if (!ca.isEmpty())   // a relative path is taken from the program folder
        options.caFile = QDir(programDir()).absoluteFilePath(ca);
    RFConn.setServer(options);

    const QString mac = GetMacAddress().trimmed();
    Session::current().macAddress = mac;
    RFConn.open(settings.connectionName, clientLabelBeforeLogin(), mac,
                file.keyUserid(), file.keyPassWord());
    // Reached only once open returned, so the services never get a connection that failed to open.
    setServiceConnection(&RFConn);
}

void TDMDB::GetrightData(const QString &userCode)
{
    // Trimmed and upper-cased to match upper(yhbh) in both queries.
    const QString code = userCode.trimmed().toUpper();
    USer_Right.close();
    USer_Right.setSql(QStringLiteral("select * from VX_xtqx where upper(yhbh)=:yhbh"));
    USer_Right.setParam(QStringLiteral("yhbh"), code);
    USer_Right.open();
    USer_xtmd.close();
    USer_xtmd.setSql(QStringLiteral("select * from VX_xtmd where upper(yhbh)=:yhbh"));
    USer_xtmd.setParam(QStringLiteral("yhbh"), code);
    USer_xtmd.open();
}

void TDMDB::disconnect()
{
    // Datasets close before the services lose the connection and before the connection itself
    // closes.
    USer_Right.close();
    USer_xtmd.close();
    setServiceConnection(nullptr);
    RFConn.close();
}

} // namespace vx
