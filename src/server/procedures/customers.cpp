#include "server/procedures/registry.h"

namespace vx::server {

void registerCustomerProcedures(ProcedureRegistry &)
{
}

} // namespace vx::server
