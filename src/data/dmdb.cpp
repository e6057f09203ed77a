#include "data/dmdb.h"

#include "app/routines.h"
#include "app/settings.h"
#include "data/services.h"
#include "data/session.h"

namespace vx {

TDMDB &TDMDB::instance()
{
    static TDMDB module;
    return module;
}

void TDMDB::openConnection(const StartupSettings &settings, const QString &settingsPath)
{
    RFConn.close();
    TransportOptions options;
    options.address = settings.serverAddress.trimmed();
    options.port = settings.port;
    RFConn.setServer(options);

    const Settings file(settingsPath);
    const QString mac = GetMacAddress().trimmed();
    Session::current().macAddress = mac;
    RFConn.open(settings.connectionName, clientLabelBeforeLogin(), mac,
                file.keyUserid(), file.keyPassWord());
    setServiceConnection(&RFConn);
}

void TDMDB::disconnect()
{
    setServiceConnection(nullptr);
    RFConn.close();
}

} // namespace vx
