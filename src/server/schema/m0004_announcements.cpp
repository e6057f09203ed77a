#include "server/schema/migrations.h"

namespace vx::server {

QList<SchemaStatement> migration0004()
{
    return {};
}

} // namespace vx::server
