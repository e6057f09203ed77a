#include "server/schema/migrations.h"

namespace vx::server {

QList<SchemaStatement> migration0005()
{
    return {};
}

} // namespace vx::server
