// The login window's procedures: SP_LoginInfo, SP_LoginStores, SP_Login, SP_FirstPassword,
// and SP_SetPassword for the users window. The engine admits the first four before a session
// has logged in; a successful SP_Login makes the engine record the user and store on the
// session.
#include "server/engine.h"
#include "server/password.h"
#include "server/procedures/registry.h"
#include "server/starter.h"

namespace vx::server {

namespace {

// Failed attempts within kFailWindowSecs of the previous one are counted; from the
// kFreeFailures-th on, each further failure locks the user code for a delay that doubles,
// up to kMaxLockSecs (shorter than the window, so an attacker who waits out a lock still
// meets the count).
constexpr int kFreeFailures = 5;
constexpr qint64 kFailWindowSecs = 15 * 60;
constexpr qint64 kBaseLockSecs = 30;
constexpr qint64 kMaxLockSecs = 10 * 60;

const QString kTooManyFailures = QStringLiteral("登录失败次数过多，请稍后再试");

QString upperCode(const QVariantMap &p, const char *name)
{
    return paramText(p, name).trimmed().toUpper();
}

qint64 lockSecondsFor(qint64 fails)
{
    if (fails < kFreeFailures)
        return 0;
    const qint64 steps = qMin<qint64>(fails - kFreeFailures, 16);
    return qMin(kBaseLockSecs << steps, kMaxLockSecs);
}

bool isLocked(ProcContext &ctx, const QString &code)
{
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT locked_until FROM VX_LOGINFAIL WHERE yhbh = ?"), {code});
    if (r.rows.isEmpty())
        return false;
    const QDateTime until = r.rows.first().value(0).toDateTime();
    return until.isValid() && until > ctx.now;
}

void recordFailure(ProcContext &ctx, const QString &code)
{
    // Two failures of one code at the same moment must both count: the row is made first,
    // then counted up in one statement (the second writer waits for the first's row lock).
    ctx.db.execPositional(QStringLiteral("INSERT INTO VX_LOGINFAIL (yhbh, fails) VALUES (?, 0) "
                                         "ON CONFLICT (yhbh) DO NOTHING"),
                          {code});
    ctx.db.execPositional(QStringLiteral("UPDATE VX_LOGINFAIL SET fails = CASE WHEN last_fail IS NOT NULL "
                                         "AND last_fail >= ? THEN fails + 1 ELSE 1 END, last_fail = ? "
                                         "WHERE yhbh = ?"),
                          {ctx.now.addSecs(-kFailWindowSecs), ctx.now, code});
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT fails FROM VX_LOGINFAIL WHERE yhbh = ?"), {code});
    const qint64 fails = r.rows.isEmpty() ? 1 : r.rows.first().value(0).toLongLong();
    const qint64 lockSecs = lockSecondsFor(fails);
    ctx.db.execPositional(QStringLiteral("UPDATE VX_LOGINFAIL SET locked_until = ? WHERE yhbh = ?"),
                          {lockSecs > 0 ? QVariant(ctx.now.addSecs(lockSecs)) : QVariant(), code});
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
        QStringLiteral("SELECT count(*) FROM VX_xtyh WHERE upper(yhbh) = 'ADMIN' "
                       "AND (yhmm IS NULL OR yhmm = '')"), {});
    r.out.insert(QStringLiteral("NeedsAdminPassword"),
                 qint64(!admin.rows.isEmpty() && admin.rows.first().value(0).toLongLong() > 0 ? 1 : 0));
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

ProcResult login(ProcContext &ctx, const QVariantMap &p)
{
    ProcResult r;
    const QString code = upperCode(p, "yhbh");
    const QString store = paramText(p, "mdbh").trimmed();

    // The store right first, as the window checks it before the password.
    const Rows st = ctx.db.selectPositional(
        QStringLiteral("SELECT VX_xtmd.mdbh, VX_mdzl.mdmc FROM VX_xtmd "
                       "INNER JOIN VX_mdzl ON VX_xtmd.mdbh = VX_mdzl.mdbh "
                       "WHERE VX_xtmd.mdbh = ? AND VX_xtmd.bj = 'Y' AND VX_xtmd.cx = 'Y' "
                       "AND upper(VX_xtmd.yhbh) = ?"),
        {store, code});
    if (code.isEmpty() || st.rows.isEmpty()) {
        r.out.insert(QStringLiteral("Ret"), qint64(1));
        return r;
    }
    // A locked user code is refused before its password is looked at.
    if (isLocked(ctx, code)) {
        r.out.insert(QStringLiteral("Ret"), qint64(3));
        r.out.insert(QStringLiteral("Msg"), kTooManyFailures);
        return r;
    }
    const Rows u = ctx.db.selectPositional(
        QStringLiteral("SELECT id, yhbh, yhmc, yhmm, ckcbdj, xgldrq, Facefiles, userqmname, ty "
                       "FROM VX_xtyh WHERE upper(yhbh) = ?"),
        {code});
    PasswordCheck check;
    if (!u.rows.isEmpty())
        check = VerifyPassword(u.rows.first().value(3).toString(), paramText(p, "mm"));
    // A disabled user ("停用") is refused like a wrong password.
    if (!check.ok || u.rows.first().value(8).toString() == QLatin1String("Y")) {
        recordFailure(ctx, code);
        r.out.insert(QStringLiteral("Ret"), qint64(2));
        return r;
    }
    const QVariantList &row = u.rows.first();
    if (check.needsRehash) {
        // A legacy Base64 value (or a weaker hash) is replaced in this same transaction.
        const QString hash = HashPassword(paramText(p, "mm"));
        if (hash.isEmpty())
            throw EngineError{QStringLiteral("密码加密失败")};
        ctx.db.execPositional(QStringLiteral("UPDATE VX_xtyh SET yhmm = ? WHERE id = ?"), {hash, row.value(0)});
    }
    ctx.db.execPositional(QStringLiteral("DELETE FROM VX_LOGINFAIL WHERE yhbh = ?"), {code});

    const QString storedCode = row.value(1).toString();
    const Rows zw = ctx.db.selectPositional(
        QStringLiteral("SELECT zw FROM VX_ygzl WHERE gh = ? ORDER BY id LIMIT 1"), {storedCode});
    const QString position = zw.rows.isEmpty() || zw.rows.first().value(0).isNull()
        ? QStringLiteral("-")
        : zw.rows.first().value(0).toString();
    const Rows ck = ctx.db.selectPositional(
        QStringLiteral("SELECT ckbh FROM VX_ckzl WHERE mdbh = ? ORDER BY ckbh LIMIT 1"),
        {st.rows.first().value(0)});
    QString face = row.value(6).toString();
    if (face.trimmed().isEmpty())
        face = QStringLiteral("0.jpg");

    r.out.insert(QStringLiteral("Ret"), qint64(0));
    r.out.insert(QStringLiteral("yhbh"), storedCode);
    r.out.insert(QStringLiteral("yhmc"), row.value(2).toString());
    r.out.insert(QStringLiteral("ckcbdj"), row.value(4).toString());
    r.out.insert(QStringLiteral("xgldrq"), row.value(5).toString());
    r.out.insert(QStringLiteral("Facefiles"), face);
    r.out.insert(QStringLiteral("zw"), position);
    r.out.insert(QStringLiteral("userqmname"), row.value(7).toString());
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

ProcResult firstPassword(ProcContext &ctx, const QVariantMap &p)
{
    // Only the program on the database's own machine may set the first password, and only
    // while none is set: a remote peer must never be able to claim a fresh database.
    if (!ctx.trusted)
        return refused(QStringLiteral("只能在本机设置初始密码"));
    const QString code = upperCode(p, "yhbh");
    const QString mm = paramText(p, "mm");
    if (code.isEmpty() || mm.trimmed().isEmpty())
        return refused(QStringLiteral("密码不能为空"));
    const QString hash = HashPassword(mm);
    if (hash.isEmpty())
        throw EngineError{QStringLiteral("密码加密失败")};
    const qint64 n = ctx.db.execPositional(
        QStringLiteral("UPDATE VX_xtyh SET yhmm = ?, up_time = ?, up_by = ? "
                       "WHERE upper(yhbh) = ? AND (yhmm IS NULL OR yhmm = '')"),
        {hash, ctx.now, code, code});
    if (n != 1)
        return refused(QStringLiteral("该用户已设置密码"));
    // A database without any store could never be logged in to: ADMIN's first password brings
    // the starter store, warehouse and his rights with it.
    if (code == QLatin1String("ADMIN")
        && ctx.db.selectPositional(QStringLiteral("SELECT count(*) FROM VX_mdzl"), {}).rows.value(0).value(0).toLongLong() == 0)
        seedStarterData(ctx.db, ctx.now, QStringLiteral("总店"));
    ProcResult r;
    r.out.insert(QStringLiteral("Ret"), qint64(1));
    return r;
}

ProcResult setPassword(ProcContext &ctx, const QVariantMap &p)
{
    const QString code = upperCode(p, "yhbh");
    const QString self = ctx.user.trimmed().toUpper();
    if (self.isEmpty() || (self != QLatin1String("ADMIN") && self != code))
        return refused(QStringLiteral("没有修改该用户密码的权限"));
    const QString mm = paramText(p, "mm");
    if (mm.trimmed().isEmpty())
        return refused(QStringLiteral("密码不能为空"));
    const QString hash = HashPassword(mm);
    if (hash.isEmpty())
        throw EngineError{QStringLiteral("密码加密失败")};
    const qint64 n = ctx.db.execPositional(
        QStringLiteral("UPDATE VX_xtyh SET yhmm = ?, up_time = ?, up_by = ? WHERE upper(yhbh) = ?"),
        {hash, ctx.now, ctx.user, code});
    if (n != 1)
        return refused(QStringLiteral("用户不存在"));
    ctx.db.execPositional(QStringLiteral("DELETE FROM VX_LOGINFAIL WHERE yhbh = ?"), {code});
    ProcResult r;
    r.out.insert(QStringLiteral("Ret"), qint64(1));
    return r;
}

} // namespace

void registerLoginProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_LoginInfo"), {loginInfo, false});
    r.add(QStringLiteral("SP_LoginStores"), {loginStores, false});
    r.add(QStringLiteral("SP_Login"), {login, true});
    r.add(QStringLiteral("SP_FirstPassword"), {firstPassword, true});
    r.add(QStringLiteral("SP_SetPassword"), {setPassword, true});
}

} // namespace vx::server
