#include "server/procedures/registry.h"

namespace vx::server {

void registerLoginProcedures(ProcedureRegistry &)
{
}

} // namespace vx::server
