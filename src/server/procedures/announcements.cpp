#include "server/procedures/registry.h"

namespace vx::server {

void registerAnnouncementProcedures(ProcedureRegistry &)
{
}

} // namespace vx::server
