// Fuzz target for the request reader of the HTTP front: any bytes, cut into pieces of any
// sizes, must end in a complete request or a refusal with a status, and a body never grows
// past the limit.

#include "server/httpparse.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    using vx::server::http::RequestParser;
    vx::server::http::Limits limits;
    limits.maxBodyBytes = 4096;
    limits.maxHeadBytes = 1024;
    limits.maxHeaderCount = 16;
    RequestParser p(limits);
    const size_t step = size_t(data[0] % 64) + 1;   // the first byte picks the piece size
    QByteArray in;
    for (size_t at = 1; at < size; at += step) {
        in.append(reinterpret_cast<const char *>(data + at), qsizetype(std::min(step, size - at)));
        while (true) {
            const RequestParser::Status st = p.feed(in);
            if (p.bodyBytes() > limits.maxBodyBytes)
                __builtin_trap();
            if (st == RequestParser::Status::Error) {
                if (p.status() < 400 || p.status() > 599 || p.reason().isEmpty())
                    __builtin_trap();
                return 0;
            }
            if (st == RequestParser::Status::Complete) {
                const auto body = p.takeBody();
                if (body.bytes().size() != body.size())
                    __builtin_trap();
                p.reset();   // the next request on the same connection
                continue;
            }
            if (st == RequestParser::Status::NeedMore)
                break;
        }
    }
    return 0;
}
