/*
 * Switches the shared test world to a backend and reports whether TDMDB's RFConn is active.
 */
#include "fixture.h"

#include "data/dmdb.h"

namespace frametest {

bool openBackend(const QString &backend)
{
    vxtest::world().use(backend);
    return vx::TDMDB::instance().RFConn.active();
}

} // namespace frametest
