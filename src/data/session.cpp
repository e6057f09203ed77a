/*
 * Holds the single Session, created on first use, shared process-wide.
 */
#include "data/session.h"

namespace vx {

Session &Session::current()
{
    static Session s;
    return s;
}

} // namespace vx
