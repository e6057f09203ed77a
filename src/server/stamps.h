#pragma once
// The stamp columns of a unit of work (in_time/in_by, up_time/up_by and the like). A client
// declares, per change log, which columns are stamps and what fills them; the server fills them
// from the session inside the unit, so no client clock or name is trusted. Only declared
// columns are written, and an edit that changes no field writes no stamp.
//
// Declaration on the wire, beside "table", "keys" and "changes" of an apply set:
//   stamps [{ col: name, on: "i" | "u", fill: "user" | "name" | "time" | "timetext" | "date"
//             | "datetext", len: int (optional: the column's width) }]
//   user      the session's user code            name      the user's display name (code when none)
//   time      server time (timestamp)            timetext  server time as "yyyy-MM-dd hh:mm:ss"
//   date      business date (the server's date)  datetext  business date as "yyyy-MM-dd"

#include <QCborArray>
#include <QDateTime>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace vx::server {

struct StampSource {
    QString userCode;
    std::function<QString()> userName;   // asked only when a declaration wants it
    QDateTime now;
};

// Adds (or overwrites) the declared stamps of one change ("i" or "u") in fields/values. An "u"
// without fields stays without fields. Throws EngineError for a declaration it cannot honour.
void fillStamps(const QCborArray &declared, const QString &op, QStringList &fields, QVariantList &values,
                const StampSource &source);

class Db;
// The stamp source of a session's user in a request: the display name is read from VX_xtyh.
StampSource sessionStamps(Db &db, const QString &userCode, const QDateTime &now);

} // namespace vx::server
