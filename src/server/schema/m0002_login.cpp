#include "server/schema/migrations.h"

namespace vx::server {

QList<SchemaStatement> migration0002()
{
    return {};
}

} // namespace vx::server
