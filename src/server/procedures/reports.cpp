/*
 * Registers no report procedures; the function body is empty.
 */
#include "server/procedures/registry.h"

namespace vx::server {

void registerReportProcedures(ProcedureRegistry &)
{
}

} // namespace vx::server
