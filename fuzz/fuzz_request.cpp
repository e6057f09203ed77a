// Fuzz target for the request decoder of the HTTP front and for the client's decoding of an
// answer: any byte string must be refused with a reason or decoded without a crash.

#include "data/connection.h"
#include "data/dataerror.h"
#include "data/transport.h"
#include "server/httpfront.h"

#include <QCborArray>
#include <QCborMap>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QCborMap request;
    QString reason;
    if (!vx::server::decodeRequestBody(body, &request, &reason)) {
        if (reason.isEmpty())
            __builtin_trap();   // a refusal always says why
        return 0;
    }
    // The same bytes seen as an answer by the client: columns, rows, outputs, clients.
    try {
        const QCborMap answer = vx::decodeMessage(body);
        const QList<vx::Column> cols = vx::Connection::columnsFromCbor(answer.value(QStringLiteral("cols")));
        const QList<QVariantList> rows = vx::Connection::rowsFromCbor(answer.value(QStringLiteral("rows")), cols);
        for (const QVariantList &r : rows)
            if (r.size() != cols.size())
                __builtin_trap();   // every row is as wide as the column list
        (void)vx::Connection::mapFromCbor(answer.value(QStringLiteral("out")).toMap());
        (void)vx::Connection::mapFromCbor(answer.value(QStringLiteral("params")).toMap());
    } catch (const vx::DataError &) {
    }
    return 0;
}
