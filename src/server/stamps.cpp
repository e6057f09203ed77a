/*
 * Fills the server-side stamp columns of one insert or update change. fillStamps keeps the client
 * declarations for the change's op and checks each column name. It takes the value from
 * stampValue, cuts strings to the declared length and writes into the parallel fields/values
 * lists. sessionStamps builds the source for one request, and its name lookup queries at most once
 * and only when a "name" stamp asks for it.
 */
#include "server/stamps.h"

#include "server/backend.h"

#include <QCborMap>
#include <memory>
#include <optional>

namespace vx::server {

namespace {
// Maps a fill keyword to a value; for "name", a blank or missing display name falls back to the
// user code, and an unknown keyword is quoted in the error cut to 20 characters.
QVariant stampValue(const QString &fill, const StampSource &s)
{
    if (fill == QLatin1String("user"))
        return s.userCode;
    if (fill == QLatin1String("name")) {
        const QString name = s.userName ? s.userName() : QString();
        return name.trimmed().isEmpty() ? s.userCode : name;
    }
    if (fill == QLatin1String("time"))
        return s.now;
    if (fill == QLatin1String("timetext"))
        return s.now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (fill == QLatin1String("date"))
        return s.now.date();
    if (fill == QLatin1String("datetext"))
        return s.now.date().toString(QStringLiteral("yyyy-MM-dd"));
    throw EngineError{QStringLiteral("未知的印记类型：") + fill.left(20)};
}
} // namespace

void fillStamps(const QCborArray &declared, const QString &op, QStringList &fields, QVariantList &values,
                const StampSource &source)
{
    // Any op other than "i" or "u" gets no stamps; an update with no changed fields returns before
    // any stamp is added, so stamps alone never turn an empty edit into a write.
    if (declared.isEmpty() || (op != QLatin1String("i") && op != QLatin1String("u")))
        return;
    if (op == QLatin1String("u") && fields.isEmpty())
        return;
    for (const QCborValue &d : declared) {
        const QCborMap m = d.toMap();
        if (m.value(QStringLiteral("on")).toString() != op)
            continue;
        const QString col = m.value(QStringLiteral("col")).toString();
        if (!isPlainIdentifier(col))
            throw EngineError{QStringLiteral("印记字段名称无效")};
        QVariant v = stampValue(m.value(QStringLiteral("fill")).toString(), source);
        // A len of 0 or none means no cut, and only string values are cut: with len 10, a
        // 12-character name keeps its first 10, while a time or date value is untouched.
        const qint64 len = m.value(QStringLiteral("len")).toInteger(0);
        if (len > 0 && v.typeId() == QMetaType::QString)
            v = v.toString().left(int(len));
        // Case-insensitive search, so a client field IN_BY matches the declared in_by; its value
        // is overwritten instead of a second column being appended.
        const qsizetype at = [&] {
            for (qsizetype i = 0; i < fields.size(); ++i)
                if (fields.at(i).compare(col, Qt::CaseInsensitive) == 0)
                    return i;
            return qsizetype(-1);
        }();
        if (at >= 0) {
            values[at] = v;
        } else {
            fields << col;
            values << v;
        }
    }
}

StampSource sessionStamps(Db &db, const QString &userCode, const QDateTime &now)
{
    StampSource s;
    s.userCode = userCode;
    s.now = now;
    // Read once per request, and only when a declaration asks for the name.
    auto cache = std::make_shared<std::optional<QString>>();
    s.userName = [&db, userCode, cache]() {
        if (!cache->has_value()) {
            // Matched on the trimmed, upper-cased code; an unknown user caches an empty string,
            // which stampValue replaces with the code, and the query is not repeated.
            const Rows r = db.selectPositional(
                QStringLiteral("SELECT yhmc FROM VX_xtyh WHERE upper(yhbh) = ?"), {userCode.trimmed().toUpper()});
            *cache = r.rows.isEmpty() ? QString() : r.rows.first().value(0).toString();
        }
        return cache->value();
    };
    return s;
}

} // namespace vx::server
