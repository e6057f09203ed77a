#include "server/schema/migrations.h"

namespace vx::server {

QList<SchemaStatement> migration0003()
{
    return {};
}

} // namespace vx::server
