#pragma once
// The C API side of the benchmarks: one raw SQLite or libpq connection that runs statements
// with "?" markers, binding values as the engine binds them, each text prepared once.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxbench {

using namespace Qt::StringLiterals;

// One raw connection: "?" markers, values bound as the engine binds them (numbers as numbers
// on SQLite; text on PostgreSQL, typed by the statement), each text prepared once. Rows are
// read whole, every column.
struct Raw {
    sqlite3 *lite = nullptr;
    PGconn *pg = nullptr;
    QHash<QString, sqlite3_stmt *> statements;
    QHash<QString, QByteArray> pgNames;

    ~Raw()
    {
        for (sqlite3_stmt *st : std::as_const(statements))
            sqlite3_finalize(st);
        if (lite)
            sqlite3_close(lite);
        if (pg)
            PQfinish(pg);
    }

    static QByteArray textOf(const QVariant &v)
    {
        switch (v.metaType().id()) {
        case QMetaType::Double: return QByteArray::number(v.toDouble(), 'g', 17);
        case QMetaType::QDate: return v.toDate().toString(Qt::ISODate).toUtf8();
        case QMetaType::QDateTime: return v.toDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s).toUtf8();
        default: return v.toString().toUtf8();
        }
    }

    // Runs a statement; rows (as texts) into *out when given. Throws a message on failure.
    long run(const QString &sql, const QVariantList &values, QList<QList<QByteArray>> *out = nullptr)
    {
        long rows = 0;
        if (lite) {
            sqlite3_stmt *&st = statements[sql];
            if (!st && sqlite3_prepare_v2(lite, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(lite));
            for (int i = 0; i < values.size(); ++i) {
                const QVariant &v = values.at(i);
                switch (v.isNull() ? QMetaType::UnknownType : v.metaType().id()) {
                case QMetaType::UnknownType: sqlite3_bind_null(st, i + 1); break;
                case QMetaType::Int:
                case QMetaType::LongLong: sqlite3_bind_int64(st, i + 1, v.toLongLong()); break;
                case QMetaType::Double: sqlite3_bind_double(st, i + 1, v.toDouble()); break;
                default: {
                    const QByteArray t = textOf(v);
                    sqlite3_bind_text(st, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                }
                }
            }
            int rc = 0;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const int cols = sqlite3_column_count(st);
                QList<QByteArray> row;
                for (int c = 0; c < cols; ++c) {
                    const unsigned char *t = sqlite3_column_text(st, c);
                    benchmark::DoNotOptimize(t);
                    if (out)
                        row << QByteArray(reinterpret_cast<const char *>(t));
                }
                if (out)
                    *out << row;
                ++rows;
            }
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            if (rc != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(lite));
            return rows;
        }
        // Prepared once per text, as the engine keeps its statements prepared.
        QByteArray &name = pgNames[sql];
        if (name.isEmpty()) {
            QString t;
            int n = 0;
            for (const QChar ch : sql)
                t += ch == u'?' ? u"$"_s + QString::number(++n) : QString(ch);
            name = "s" + QByteArray::number(pgNames.size());
            PGresult *p = PQprepare(pg, name.constData(), t.toUtf8().constData(), 0, nullptr);
            const bool ok = PQresultStatus(p) == PGRES_COMMAND_OK;
            const std::string e = PQresultErrorMessage(p);
            PQclear(p);
            if (!ok) {
                name.clear();
                throw std::runtime_error(e);
            }
        }
        QList<QByteArray> texts;
        std::vector<const char *> ptrs;
        for (const QVariant &v : values)
            texts << textOf(v);
        for (int i = 0; i < values.size(); ++i)
            ptrs.push_back(values.at(i).isNull() ? nullptr : texts.at(i).constData());
        PGresult *r = PQexecPrepared(pg, name.constData(), int(ptrs.size()), ptrs.data(), nullptr, nullptr, 0);
        const ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) {
            const std::string e = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error(e);
        }
        rows = PQntuples(r);
        const int cols = PQnfields(r);
        for (int i = 0; i < rows; ++i) {
            QList<QByteArray> row;
            for (int c = 0; c < cols; ++c) {
                const char *t = PQgetvalue(r, i, c);
                benchmark::DoNotOptimize(t);
                if (out)
                    row << QByteArray(t);
            }
            if (out)
                *out << row;
        }
        PQclear(r);
        return rows;
    }
};

// A statement with ":name" placeholders and its values as "?" markers and a value list.
inline QString positional(const QString &sql, const QVariantMap &params, QVariantList *values)
{
    static const QRegularExpression re(u"(?<!:):([A-Za-z_][A-Za-z0-9_]*)"_s);
    QString out;
    qsizetype from = 0;
    auto it = re.globalMatch(sql);
    while (it.hasNext()) {
        const auto m = it.next();
        out += sql.mid(from, m.capturedStart() - from) + u'?';
        *values << params.value(m.captured(1));
        from = m.capturedEnd();
    }
    return out + sql.mid(from);
}

// "(?, ?, ...)" for one row of a multi-row VALUES list, repeated rows times.
inline QString rowsOf(int columns, int rows)
{
    const QString one = u"("_s + QStringList(columns, u"?"_s).join(u", "_s) + u")"_s;
    return QStringList(rows, one).join(u", "_s);
}

// Runs body in one write transaction of the raw connection (as the engine's units: IMMEDIATE on
// SQLite), rolled back when it throws.
inline void inTransaction(Raw &raw, const std::function<void()> &body)
{
    raw.run(raw.pg ? u"BEGIN"_s : u"BEGIN IMMEDIATE"_s, {});
    try {
        body();
        raw.run(u"COMMIT"_s, {});
    } catch (...) {
        raw.run(u"ROLLBACK"_s, {});
        throw;
    }
}

// Runs service() and c() once per iteration, alternating which goes first, and reports their
// means and ratio. Each returns the rows it read.
inline void sideBySide(benchmark::State &state, const std::function<long(qint64)> &service, const std::function<long(qint64)> &c)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration sv{}, cv{};
    long rowsService = 0, rowsC = 0;
    qint64 n = 0;
    auto timed = [](const std::function<long(qint64)> &f, qint64 i, Clock::duration &sum, long &rows) {
        const auto t0 = Clock::now();
        rows += f(i);
        sum += Clock::now() - t0;
    };
    try {
        for (auto _ : state) {
            if (n % 2 == 0) {
                timed(service, 2 * n, sv, rowsService);
                timed(c, 2 * n + 1, cv, rowsC);
            } else {
                timed(c, 2 * n, cv, rowsC);
                timed(service, 2 * n + 1, sv, rowsService);
            }
            ++n;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    if (n == 0)
        return;
    if (rowsService != rowsC)
        state.SkipWithError("the two sides read different rows");
    const double s = std::chrono::duration<double, std::milli>(sv).count() / double(n);
    const double r = std::chrono::duration<double, std::milli>(cv).count() / double(n);
    state.counters["service_ms"] = s;
    state.counters["c_ms"] = r;
    state.counters["ratio"] = r > 0 ? s / r : 0;
    state.counters["rows"] = double(rowsService) / double(n);
}

} // namespace vxbench
