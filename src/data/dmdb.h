#pragma once
#include "app/startup_settings.h"
#include "data/connection.h"

namespace vx {

// The data module: owns the client's one connection (RFConn) for the life of the process and
// opens it from the settings read at start-up.
class TDMDB {
public:
    static TDMDB &instance();

    Connection RFConn;

    // Opens RFConn: server address and port, connection-definition name, the client label
    // before login, the adapter address, and the key account of the settings file. Also makes
    // it the connection of the shared services. Throws DataError on failure.
    void openConnection(const StartupSettings &settings, const QString &settingsPath = settingsFilePath());

    // Closes the connection (DataModuleDestroy); never throws.
    void disconnect();
};

} // namespace vx
