#include "server/procedures/registry.h"

namespace vx::server {

void registerOrganisationProcedures(ProcedureRegistry &)
{
}

} // namespace vx::server
