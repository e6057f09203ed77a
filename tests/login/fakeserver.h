/*
 * Answers login requests from tables the test fills in memory. roundTrip records each request in
 * requests, answers open, close, time and label itself, and sends call and query to the built-in
 * procedures and table queries; every other op gets "请先登录系统". callHook may answer a call first,
 * and callsOf and queriesOn read back what the client sent. SP_FirstPassword changes users and
 * info, so later SP_Login and SP_LoginInfo calls see the new password.
 */
#pragma once
// A stand-in for the application server that speaks the login contract: SP_LoginInfo,
// SP_LoginStores, SP_Login, SP_FirstPassword, the rights queries and the SMS registrations,
// from tables held in memory. It refuses anything else, as a server refuses work before login.

#include "app/prompter.h"
#include "data/transport.h"
#include "data/wire.h"

#include <QCborArray>
#include <QCborMap>
#include <QVariantMap>

#include <functional>

namespace logintest {

using namespace Qt::StringLiterals;

// ckcbdj defaults to "Y" and xgldrq to "N"; both go back unchanged in SP_Login's outputs. An empty
// password means none is set yet: SP_Login never accepts it, and only then does SP_FirstPassword
// set it.
struct User {
    QString code, name, password, ckcbdj = u"Y"_s, xgldrq = u"N"_s, face, zw, signature;
};
struct StoreRight {
    QString user, mdbh, mdmc, ckbh;
};
struct RightRow {
    QString user, cdbh, cx;
};

class FakeServer : public vx::Transport {
public:
    // SP_LoginInfo returns this map whole, and SP_FirstPassword sets NeedsAdminPassword in it to
    // 0.
    QVariantMap info;                 // SP_LoginInfo outputs
    QList<User> users;
    QList<StoreRight> stores;
    QList<RightRow> rights;
    // Returned for any VX_dxzc query, whatever its parameters.
    QList<QVariantList> smsRows;      // zcxlh, xlhmm: the registrations, newest first
    QString label;                    // the last client label set
    // Holds every request in arrival order, refused ones included.
    QList<QCborMap> requests;
    // A test may answer a call itself (return a non-empty map) before the contract does.
    std::function<QCborMap(const QString &proc, const QVariantMap &params)> callHook;

    // Matches op "call" and the procedure name case-insensitively, and returns each match's
    // params, oldest first.
    QList<QVariantMap> callsOf(const QString &proc) const
    {
        QList<QVariantMap> out;
        for (const QCborMap &r : requests)
            if (r.value(u"op"_s).toString() == u"call"_s
                && r.value(u"proc"_s).toString().compare(proc, Qt::CaseInsensitive) == 0)
                out << r.value(u"params"_s).toMap().toVariantMap();
        return out;
    }
    // A case-insensitive substring match on the SQL, so any statement whose text contains the
    // table name counts.
    QList<QVariantMap> queriesOn(const QString &table) const
    {
        QList<QVariantMap> out;
        for (const QCborMap &r : requests)
            if (r.value(u"op"_s).toString() == u"query"_s
                && r.value(u"sql"_s).toString().contains(table, Qt::CaseInsensitive))
                out << r.value(u"params"_s).toMap().toVariantMap();
        return out;
    }

    QCborMap roundTrip(const QCborMap &r) override
    {
        requests << r;
        const QString op = r.value(u"op"_s).toString();
        QCborMap a;
        a.insert(u"ok"_s, true);
        if (op == u"open"_s) {
            a.insert(u"sid"_s, u"S1"_s);
            label = r.value(u"label"_s).toString();
            return a;
        }
        if (op == u"close"_s || op == u"time"_s)
            return a;
        if (op == u"label"_s) {
            label = r.value(u"label"_s).toString();
            return a;
        }
        // Params are read only after the session ops have been handled, since only call and query
        // use them.
        const QVariantMap params = r.value(u"params"_s).toMap().toVariantMap();
        if (op == u"call"_s)
            return call(r.value(u"proc"_s).toString(), params);
        if (op == u"query"_s)
            return query(r.value(u"sql"_s).toString(), params);
        return vx::wire::errorAnswer(u"请先登录系统"_s);
    }

private:
    // Every column is typed 0 whatever its values. "more" is false, so the answer is whole in one
    // reply. The optional a carries outputs, as SP_LoginStores passes outputs({}) to return both
    // "out" and rows.
    static QCborMap rowsAnswer(const QStringList &cols, const QList<QVariantList> &rows,
                               QCborMap a = {})
    {
        a.insert(u"ok"_s, true);
        QCborArray c;
        for (const QString &n : cols) {
            QCborMap m;
            m.insert(u"n"_s, n);
            m.insert(u"t"_s, 0);   // FieldType::String
            c.append(m);
        }
        QCborArray rs;
        for (const QVariantList &row : rows) {
            QCborArray x;
            for (const QVariant &v : row)
                x.append(vx::wire::toCbor(v));
            rs.append(x);
        }
        a.insert(u"cols"_s, c);
        a.insert(u"rows"_s, rs);
        a.insert(u"more"_s, false);
        return a;
    }
    static QCborMap outputs(const QVariantMap &out)
    {
        QCborMap a;
        a.insert(u"ok"_s, true);
        QCborMap o;
        for (auto it = out.constBegin(); it != out.constEnd(); ++it)
            o.insert(it.key(), vx::wire::toCbor(it.value()));
        a.insert(u"out"_s, o);
        return a;
    }
    static bool same(const QString &a, const QString &b)
    {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }

    QCborMap call(const QString &proc, const QVariantMap &p)
    {
        // A hook that returns an empty map falls through to the built-in procedures.
        if (callHook) {
            const QCborMap hooked = callHook(proc, p);
            if (!hooked.isEmpty())
                return hooked;
        }
        if (same(proc, u"SP_LoginInfo"_s))
            return outputs(info);
        if (same(proc, u"SP_LoginStores"_s)) {
            QList<QVariantList> rows;
            for (const StoreRight &s : stores)
                if (same(s.user, p.value(u"yhbh"_s).toString()))
                    rows << QVariantList{s.mdbh, s.mdmc};
            return rowsAnswer({u"mdbh"_s, u"mdmc"_s}, rows, outputs({}));
        }
        // Ret 1 when a user with that code had no password and now has the given one; Ret 0 when
        // the user is unknown or already has a password.
        if (same(proc, u"SP_FirstPassword"_s)) {
            for (User &u : users)
                if (same(u.code, p.value(u"yhbh"_s).toString()) && u.password.isEmpty()) {
                    u.password = p.value(u"mm"_s).toString();
                    info.insert(u"NeedsAdminPassword"_s, 0);
                    return outputs({{u"Ret"_s, 1}});
                }
            return outputs({{u"Ret"_s, 0}});
        }
        // Ret 1 when no store right matches the user (any case) and mdbh (exact case). Ret 2 when
        // the password is wrong or unset. Ret 0 comes with the profile, where an empty face
        // becomes "0.jpg" and an empty zw becomes "-". If several store rows match, the last one
        // is used.
        if (same(proc, u"SP_Login"_s)) {
            const QString code = p.value(u"yhbh"_s).toString();
            const StoreRight *store = nullptr;
            for (const StoreRight &s : stores)
                if (same(s.user, code) && s.mdbh == p.value(u"mdbh"_s).toString())
                    store = &s;
            if (!store)
                return outputs({{u"Ret"_s, 1}});
            for (const User &u : users)
                if (same(u.code, code) && !u.password.isEmpty()
                    && u.password == p.value(u"mm"_s).toString())
                    return outputs({{u"Ret"_s, 0}, {u"yhbh"_s, u.code}, {u"yhmc"_s, u.name},
                                    {u"ckcbdj"_s, u.ckcbdj}, {u"xgldrq"_s, u.xgldrq},
                                    {u"Facefiles"_s, u.face.isEmpty() ? u"0.jpg"_s : u.face},
                                    {u"zw"_s, u.zw.isEmpty() ? u"-"_s : u.zw},
                                    {u"userqmname"_s, u.signature}, {u"mdbh"_s, store->mdbh},
                                    {u"mdmc"_s, store->mdmc.trimmed()}, {u"ckbh"_s, store->ckbh}});
            return outputs({{u"Ret"_s, 2}});
        }
        return vx::wire::errorAnswer(u"unknown procedure "_s + proc);
    }

    QCborMap query(const QString &sql, const QVariantMap &p)
    {
        // The stored user is upper-cased and compared exactly, so the parameter must be upper
        // case: a rights row for "u1" is returned for yhbh "U1" but not for "u1".
        if (sql.contains(u"VX_xtqx"_s, Qt::CaseInsensitive)) {
            QList<QVariantList> rows;
            for (const RightRow &x : rights)
                if (x.user.toUpper() == p.value(u"yhbh"_s).toString())
                    rows << QVariantList{x.user, x.cdbh, x.cx};
            return rowsAnswer({u"yhbh"_s, u"cdbh"_s, u"cx"_s}, rows);
        }
        if (sql.contains(u"from VX_xtmd"_s, Qt::CaseInsensitive)) {
            QList<QVariantList> rows;
            for (const StoreRight &s : stores)
                if (s.user.toUpper() == p.value(u"yhbh"_s).toString())
                    rows << QVariantList{s.user, s.mdbh};
            return rowsAnswer({u"yhbh"_s, u"mdbh"_s}, rows);
        }
        if (sql.contains(u"VX_dxzc"_s, Qt::CaseInsensitive))
            return rowsAnswer({u"zcxlh"_s, u"xlhmm"_s}, smsRows);
        return vx::wire::errorAnswer(u"unexpected query "_s + sql);
    }
};

// Texts of every prompt except input prompts, in the order they were shown.
inline QStringList infos(const vx::ScriptedPrompter &p)
{
    QStringList out;
    for (const auto &s : p.shown)
        if (s.kind != u"input"_s)
            out << s.text;
    return out;
}

} // namespace logintest
