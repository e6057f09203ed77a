// The login window's procedures: SP_LoginInfo, SP_LoginStores, SP_Login, SP_FirstPassword,
// and SP_SetPassword for the password change and the users window. The engine admits the first
// four before a session has logged in; a successful SP_Login makes the engine record the user
// and store on the session.
//
// Password hashing is slow on purpose (Argon2id); it runs in the procedures' `before` step,
// outside the unit's transaction, so that a login never holds the database's write lock while
// it hashes. The step inside the unit checks that the stored hash is still the one checked.
#include "server/accounts.h"
#include "server/engine.h"
#include "server/limits.h"
#include "server/password.h"
#include "server/procedures/registry.h"
#include "server/procedures/rights.h"
#include "server/starter.h"

namespace vx::server {

namespace {

// Failed attempts of one user code from one address within kFailWindowSecs of the previous
// one are counted; from the kFreeFailures-th on, each further failure locks the code for that
// address for a delay that doubles, up to kMaxLockSecs (shorter than the window, so an
// attacker who waits out a lock still meets the count). Other addresses are not locked out.
constexpr int kFreeFailures = 5;
constexpr qint64 kFailWindowSecs = 15 * 60;
constexpr qint64 kBaseLockSecs = 30;
constexpr qint64 kMaxLockSecs = 10 * 60;

const QString kTooManyFailures = QStringLiteral("登录失败次数过多，请稍后再试");

QString upperCode(const QVariantMap &p, const char *name)
{
    return paramText(p, name).trimmed().toUpper();
}

QString addressOf(const ProcContext &ctx)
{
    return ctx.peerIp.left(64);
}

bool isLocked(ProcContext &ctx, const QString &code)
{
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT locked_until FROM VX_LOGINFAIL WHERE yhbh = ? AND ip = ?"), {code, addressOf(ctx)});
    if (r.rows.isEmpty())
        return false;
    const QDateTime until = r.rows.first().value(0).toDateTime();
    return until.isValid() && until > ctx.now;
}

void recordFailure(ProcContext &ctx, const QString &code)
{
    const QString ip = addressOf(ctx);
    // Two failures of one code at the same moment must both count: the row is made first,
    // then counted up in one statement (the second writer waits for the first's row lock).
    ctx.db.execPositional(QStringLiteral("INSERT INTO VX_LOGINFAIL (yhbh, ip, fails) VALUES (?, ?, 0) "
                                         "ON CONFLICT (yhbh, ip) DO NOTHING"),
                          {code, ip});
    ctx.db.execPositional(QStringLiteral("UPDATE VX_LOGINFAIL SET fails = CASE WHEN last_fail IS NOT NULL "
                                         "AND last_fail >= ? THEN fails + 1 ELSE 1 END, last_fail = ? "
                                         "WHERE yhbh = ? AND ip = ?"),
                          {ctx.now.addSecs(-kFailWindowSecs), ctx.now, code, ip});
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT fails FROM VX_LOGINFAIL WHERE yhbh = ? AND ip = ?"), {code, ip});
    const qint64 fails = r.rows.isEmpty() ? 1 : r.rows.first().value(0).toLongLong();
    const qint64 lockSecs = progressiveLockSeconds(fails, kFreeFailures, kBaseLockSecs, kMaxLockSecs);
    ctx.db.execPositional(QStringLiteral("UPDATE VX_LOGINFAIL SET locked_until = ? WHERE yhbh = ? AND ip = ?"),
                          {lockSecs > 0 ? QVariant(ctx.now.addSecs(lockSecs)) : QVariant(), code, ip});
}

ProcResult loginInfo(ProcContext &ctx, const QVariantMap &)
{
    ProcResult r;
    const Rows sys = ctx.db.selectPositional(
        QStringLiteral("SELECT XTCZSJ, isgsp FROM VX_SYSTEM ORDER BY in_time, id LIMIT 1"), {});
    r.out.insert(QStringLiteral("XTCZSJ"), sys.rows.isEmpty() ? QString() : sys.rows.first().value(0).toString());
    r.out.insert(QStringLiteral("isgsp"), sys.rows.isEmpty() ? QString() : sys.rows.first().value(1).toString());

    auto item = [&](const QString &name) {
        return ctx.db.selectPositional(
            QStringLiteral("SELECT ver, sha256 FROM VX_AppUpdate WHERE APPNAME = ?"), {name});
    };
    const Rows mainRow = item(QStringLiteral("主程序"));
    r.out.insert(QStringLiteral("HasMain"), qint64(mainRow.rows.isEmpty() ? 0 : 1));
    r.out.insert(QStringLiteral("MainVer"), mainRow.rows.isEmpty() ? QString() : mainRow.rows.first().value(0).toString());
    r.out.insert(QStringLiteral("MainSha256"),
                 mainRow.rows.isEmpty() ? QString() : mainRow.rows.first().value(1).toString());
    const Rows reports = item(QStringLiteral("报表文件"));
    r.out.insert(QStringLiteral("HasReports"), qint64(reports.rows.isEmpty() ? 0 : 1));
    r.out.insert(QStringLiteral("ReportsVer"), reports.rows.isEmpty() ? QString() : reports.rows.first().value(0).toString());

    const Rows admin = ctx.db.selectPositional(
        QStringLiteral("SELECT count(*) FROM VX_xtyh WHERE upper(yhbh) = 'ADMIN'"), {});
    const bool adminExists = !admin.rows.isEmpty() && admin.rows.first().value(0).toLongLong() > 0;
    r.out.insert(QStringLiteral("NeedsAdminPassword"),
                 qint64(adminExists && storedPassword(ctx.db, QStringLiteral("ADMIN")).value.isEmpty() ? 1 : 0));
    return r;
}

ProcResult loginStores(ProcContext &ctx, const QVariantMap &p)
{
    ProcResult r;
    r.rows = ctx.db.selectPositional(
        QStringLiteral("SELECT VX_xtmd.mdbh, VX_mdzl.mdmc FROM VX_xtmd "
                       "INNER JOIN VX_mdzl ON VX_xtmd.mdbh = VX_mdzl.mdbh "
                       "WHERE upper(VX_xtmd.yhbh) = ? AND VX_xtmd.bj = 'Y' AND VX_xtmd.cx = 'Y' "
                       "ORDER BY VX_xtmd.mdbh"),
        {upperCode(p, "yhbh")});
    return r;
}

Rows loginStore(ProcContext &ctx, const QString &code, const QString &store)
{
    return ctx.db.selectPositional(
        QStringLiteral("SELECT VX_xtmd.mdbh, VX_mdzl.mdmc FROM VX_xtmd "
                       "INNER JOIN VX_mdzl ON VX_xtmd.mdbh = VX_mdzl.mdbh "
                       "WHERE VX_xtmd.mdbh = ? AND VX_xtmd.bj = 'Y' AND VX_xtmd.cx = 'Y' "
                       "AND upper(VX_xtmd.yhbh) = ?"),
        {store, code});
}

// Outside the unit: the checks that need no write, and the password check itself.
ProcResult loginBefore(ProcContext &ctx, const QVariantMap &p)
{
    const QString code = upperCode(p, "yhbh");
    const QString store = paramText(p, "mdbh").trimmed();
    // The store right first, as the window checks it before the password.
    if (code.isEmpty() || loginStore(ctx, code, store).rows.isEmpty()) {
        ctx.prepared.insert(QStringLiteral("ret"), 1);
        return {};
    }
    // A locked user code is refused before its password is looked at.
    if (isLocked(ctx, code)) {
        ctx.prepared.insert(QStringLiteral("ret"), 3);
        return {};
    }
    const StoredPassword stored = storedPassword(ctx.db, code);
    const Rows u = ctx.db.selectPositional(QStringLiteral("SELECT ty FROM VX_xtyh WHERE upper(yhbh) = ?"), {code});
    PasswordCheck check;
    if (!u.rows.isEmpty())
        check = VerifyPassword(stored.value, paramText(p, "mm"));
    ctx.prepared.insert(QStringLiteral("ret"), check.ok ? 0 : 2);
    ctx.prepared.insert(QStringLiteral("checked"), stored.value);
    // A legacy Base64 value, a weaker hash or a hash left in the user row is replaced.
    if (check.ok && (check.needsRehash || stored.inUserRow)) {
        const QString hash = check.needsRehash ? HashPassword(paramText(p, "mm")) : stored.value;
        if (hash.isEmpty())
            throw EngineError{QStringLiteral("密码加密失败")};
        ctx.prepared.insert(QStringLiteral("rehash"), hash);
    }
    return {};
}

ProcResult login(ProcContext &ctx, const QVariantMap &p)
{
    ProcResult r;
    const QString code = upperCode(p, "yhbh");
    const QString store = paramText(p, "mdbh").trimmed();
    const int early = ctx.prepared.value(QStringLiteral("ret"), 2).toInt();
    if (early == 1) {
        r.out.insert(QStringLiteral("Ret"), qint64(1));
        return r;
    }
    if (early == 3) {
        r.out.insert(QStringLiteral("Ret"), qint64(3));
        r.out.insert(QStringLiteral("Msg"), kTooManyFailures);
        return r;
    }
    const Rows st = loginStore(ctx, code, store);
    const Rows u = ctx.db.selectPositional(
        QStringLiteral("SELECT id, yhbh, yhmc, ckcbdj, xgldrq, Facefiles, userqmname, ty "
                       "FROM VX_xtyh WHERE upper(yhbh) = ?"),
        {code});
    if (st.rows.isEmpty()) {
        r.out.insert(QStringLiteral("Ret"), qint64(1));
        return r;
    }
    // The password checked outside must still be the stored one (not changed meanwhile), and a
    // disabled user ("停用") is refused like a wrong password.
    const bool same = storedPassword(ctx.db, code).value == ctx.prepared.value(QStringLiteral("checked")).toString();
    if (early != 0 || !same || u.rows.isEmpty() || u.rows.first().value(7).toString() == QLatin1String("Y")) {
        recordFailure(ctx, code);
        r.out.insert(QStringLiteral("Ret"), qint64(2));
        return r;
    }
    const QVariantList &row = u.rows.first();
    const QString rehash = ctx.prepared.value(QStringLiteral("rehash")).toString();
    if (!rehash.isEmpty())
        storePassword(ctx.db, code, rehash, ctx.now);
    ctx.db.execPositional(QStringLiteral("DELETE FROM VX_LOGINFAIL WHERE yhbh = ? AND ip = ?"), {code, addressOf(ctx)});

    const QString storedCode = row.value(1).toString();
    const Rows zw = ctx.db.selectPositional(
        QStringLiteral("SELECT zw FROM VX_ygzl WHERE gh = ? ORDER BY id LIMIT 1"), {storedCode});
    const QString position = zw.rows.isEmpty() || zw.rows.first().value(0).isNull()
        ? QStringLiteral("-")
        : zw.rows.first().value(0).toString();
    const Rows ck = ctx.db.selectPositional(
        QStringLiteral("SELECT ckbh FROM VX_ckzl WHERE mdbh = ? ORDER BY ckbh LIMIT 1"),
        {st.rows.first().value(0)});
    QString face = row.value(5).toString();
    if (face.trimmed().isEmpty())
        face = QStringLiteral("0.jpg");

    r.out.insert(QStringLiteral("Ret"), qint64(0));
    r.out.insert(QStringLiteral("yhbh"), storedCode);
    r.out.insert(QStringLiteral("yhmc"), row.value(2).toString());
    r.out.insert(QStringLiteral("ckcbdj"), row.value(3).toString());
    r.out.insert(QStringLiteral("xgldrq"), row.value(4).toString());
    r.out.insert(QStringLiteral("Facefiles"), face);
    r.out.insert(QStringLiteral("zw"), position);
    r.out.insert(QStringLiteral("userqmname"), row.value(6).toString());
    r.out.insert(QStringLiteral("mdbh"), st.rows.first().value(0).toString().trimmed());
    r.out.insert(QStringLiteral("mdmc"), st.rows.first().value(1).toString().trimmed());
    r.out.insert(QStringLiteral("ckbh"), ck.rows.isEmpty() ? QString() : ck.rows.first().value(0).toString());
    return r;
}

ProcResult refused(const QString &msg)
{
    ProcResult r;
    r.out.insert(QStringLiteral("Ret"), qint64(0));
    r.out.insert(QStringLiteral("Msg"), msg);
    return r;
}

// The new password's hash, made before the unit.
ProcResult hashBefore(ProcContext &ctx, const QVariantMap &p)
{
    const QString mm = paramText(p, "mm");
    if (mm.trimmed().isEmpty())
        return {};
    const QString hash = HashPassword(mm);
    if (hash.isEmpty())
        throw EngineError{QStringLiteral("密码加密失败")};
    ctx.prepared.insert(QStringLiteral("hash"), hash);
    return {};
}

ProcResult firstPasswordBefore(ProcContext &ctx, const QVariantMap &p)
{
    // Nothing to hash for a peer that may not set it anyway.
    return ctx.trusted ? hashBefore(ctx, p) : ProcResult{};
}

ProcResult firstPassword(ProcContext &ctx, const QVariantMap &p)
{
    // Only the program on the database's own machine may set the first password, and only
    // while none is set: a remote peer must never be able to claim a fresh database.
    if (!ctx.trusted)
        return refused(QStringLiteral("只能在本机设置初始密码"));
    const QString code = upperCode(p, "yhbh");
    const QString hash = ctx.prepared.value(QStringLiteral("hash")).toString();
    if (code.isEmpty() || hash.isEmpty())
        return refused(QStringLiteral("密码不能为空"));
    const Rows user = ctx.db.selectPositional(QStringLiteral("SELECT count(*) FROM VX_xtyh WHERE upper(yhbh) = ?"), {code});
    if (user.rows.value(0).value(0).toLongLong() != 1 || !storedPassword(ctx.db, code).value.isEmpty())
        return refused(QStringLiteral("该用户已设置密码"));
    storePassword(ctx.db, code, hash, ctx.now);
    ctx.db.execPositional(QStringLiteral("UPDATE VX_xtyh SET up_time = ?, up_by = ? WHERE upper(yhbh) = ?"),
                          {ctx.now, code, code});
    // A database without any store could never be logged in to: ADMIN's first password brings
    // the starter store, warehouse and his rights with it.
    if (code == QLatin1String("ADMIN")
        && ctx.db.selectPositional(QStringLiteral("SELECT count(*) FROM VX_mdzl"), {}).rows.value(0).value(0).toLongLong() == 0)
        seedStarterData(ctx.db, ctx.now, QStringLiteral("总店"));
    ProcResult r;
    r.out.insert(QStringLiteral("Ret"), qint64(1));
    return r;
}

ProcResult setPasswordBefore(ProcContext &ctx, const QVariantMap &p)
{
    hashBefore(ctx, p);
    // The old password of one's own change is checked here too (it is a slow check as well).
    const QString code = upperCode(p, "yhbh");
    if (!ctx.user.isEmpty() && code == ctx.user.trimmed().toUpper()) {
        const StoredPassword stored = storedPassword(ctx.db, code);
        const bool ok = !stored.value.isEmpty() && VerifyPassword(stored.value, paramText(p, "oldmm")).ok;
        ctx.prepared.insert(QStringLiteral("oldOk"), ok);
        ctx.prepared.insert(QStringLiteral("checked"), stored.value);
    }
    return {};
}

// SP_SetPassword(yhbh, mm[, oldmm]): one's own password (the password change window, 803),
// with the old password; or another user's, by ADMIN or a user with the right 修改 of the
// users window (802), never ADMIN's by anyone but ADMIN. Ret 1 done; Ret 0 and Msg refused.
// One's own change ends one's other sessions; a change by someone else ends all of the
// user's sessions.
ProcResult setPassword(ProcContext &ctx, const QVariantMap &p)
{
    const QString code = upperCode(p, "yhbh");
    const QString self = ctx.user.trimmed().toUpper();
    const bool own = !self.isEmpty() && self == code;
    if (self.isEmpty())
        return refused(QStringLiteral("没有修改该用户密码的权限"));
    if (!own) {
        if (isAdminUser(code) && !isAdminUser(self))
            return refused(QStringLiteral("没有修改该用户密码的权限"));
        if (!hasRight(ctx, QStringLiteral("802"), QStringLiteral("修改")))
            return refused(QStringLiteral("没有修改该用户密码的权限"));
    }
    const QString hash = ctx.prepared.value(QStringLiteral("hash")).toString();
    if (hash.isEmpty())
        return refused(QStringLiteral("密码不能为空"));
    if (own) {
        const bool same = storedPassword(ctx.db, code).value == ctx.prepared.value(QStringLiteral("checked")).toString();
        if (!ctx.prepared.value(QStringLiteral("oldOk")).toBool() || !same)
            return refused(QStringLiteral("旧密码错误！"));
    }
    const qint64 n = ctx.db.execPositional(
        QStringLiteral("UPDATE VX_xtyh SET up_time = ?, up_by = ? WHERE upper(yhbh) = ?"), {ctx.now, ctx.user, code});
    if (n != 1)
        return refused(QStringLiteral("用户不存在"));
    storePassword(ctx.db, code, hash, ctx.now);
    ctx.db.execPositional(QStringLiteral("DELETE FROM VX_LOGINFAIL WHERE yhbh = ?"), {code});
    endSessionsOf(ctx.db, code, own ? ctx.sessionHash : QString());
    ProcResult r;
    r.out.insert(QStringLiteral("Ret"), qint64(1));
    return r;
}

} // namespace

void registerLoginProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_LoginInfo"), {loginInfo, false});
    r.add(QStringLiteral("SP_LoginStores"), {loginStores, false});
    r.add(QStringLiteral("SP_Login"), {login, true, loginBefore});
    r.add(QStringLiteral("SP_FirstPassword"), {firstPassword, true, firstPasswordBefore});
    r.add(QStringLiteral("SP_SetPassword"), {setPassword, true, setPasswordBefore});
}

} // namespace vx::server
