#pragma once
#include "app/startup_settings.h"
#include "data/connection.h"
#include "data/dataset.h"

namespace vx {

// The data module: owns the client's one connection (RFConn) for the life of the process and
// opens it from the settings read at start-up.
class TDMDB {
public:
    static TDMDB &instance();

    Connection RFConn;
    // The logged-in user's rights rows (VX_xtqx) and store rights (VX_xtmd), read by the rights
    // checks of every window.
    Dataset USer_Right{&RFConn};
    Dataset USer_xtmd{&RFConn};

    // Opens RFConn: server address and port, connection-definition name, the client label
    // before login, the adapter address, and the key account of the settings file. Also makes
    // it the connection of the shared services. Throws DataError on failure.
    void openConnection(const StartupSettings &settings, const QString &settingsPath = settingsFilePath());

    // Reopens the two rights datasets for a user code (compared in upper case).
    void GetrightData(const QString &userCode);

    // Closes the connection (DataModuleDestroy); never throws.
    void disconnect();
};

} // namespace vx
