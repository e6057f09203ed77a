#include "server/schema/migrations.h"

namespace vx::server {

QList<SchemaStatement> migration0006()
{
    return {};
}

} // namespace vx::server
