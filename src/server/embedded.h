#pragma once
// The embedded transport: the engine runs inside the client process on a SQLite file of the
// program folder. Registered with the data layer so that the address "local" selects it.

#include "data/transport.h"

#include <QHash>
#include <QString>

namespace vx::server {

class Engine;

struct EmbeddedOptions {
    // Database used for a connection-definition name not listed in definitions
    // (empty: programDir() + "vxdata.db").
    QString databaseFile;
    QHash<QString, QString> definitions;   // explicit name -> SQLite file or postgresql:// URL
    QString fileStoreDir;                  // empty: programDir() + "FileStore"
    QString backupDir;                     // empty: programDir() + "Backup"
    bool requireLogin = true;              // see EngineConfig::requireLogin
};

// Installs the factory behind vx::makeTransport("local"). Calling it again replaces the
// options for transports made afterwards.
void registerEmbeddedTransport(const EmbeddedOptions &options = {});

// A transport on an engine of this process (the engine of the options, shared by every
// transport made with the same options, so several connections see one database).
std::unique_ptr<vx::Transport> makeEmbeddedTransport(const EmbeddedOptions &options = {});

} // namespace vx::server
