// SP_BackupDB and SP_DataClear: database backup and the system rebuild.
#include "server/engine.h"
#include "server/procedures/registry.h"
#include "server/procedures/rights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <sqlite3.h>

namespace vx::server {

namespace {

// The client names a backup file, never a server path: only the file name of savePath is
// used, and it is placed in the configured backup folder. A path that tries to climb out
// ("..") is refused outright rather than silently reinterpreted.
QString backupTarget(const EngineConfig &cfg, const QString &savePath)
{
    if (cfg.backupDir.isEmpty())
        throw EngineError{QStringLiteral("服务器未配置备份目录")};
    QString p = savePath.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = p.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part.trimmed() == QLatin1String(".."))
            throw EngineError{QStringLiteral("备份路径无效：不允许跳出备份目录")};
    const QString name = parts.isEmpty() ? QString() : parts.last().trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name.size() > 200)
        throw EngineError{QStringLiteral("备份路径无效：缺少文件名")};
    for (const QChar c : name)
        if (c.unicode() < 32 || c == QLatin1Char(':'))
            throw EngineError{QStringLiteral("备份路径无效：文件名含有非法字符")};
    QDir dir(cfg.backupDir);
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        throw EngineError{QStringLiteral("无法创建备份目录")};
    const QString target = dir.absoluteFilePath(name);
    const QFileInfo fi(target);
    if (fi.isSymLink() || (fi.exists() && !fi.isFile()))
        throw EngineError{QStringLiteral("备份路径无效：目标不是普通文件")};
    return target;
}

bool replaceWith(const QString &part, const QString &target)
{
    if (QFile::exists(target) && !QFile::remove(target))
        return false;
    return QFile::rename(part, target);
}

// The online backup API on a handle of its own: a consistent copy while other connections
// keep reading and writing.
bool backupSqlite(const QString &source, const QString &target)
{
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    sqlite3 *src = nullptr;
    sqlite3 *dst = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &src, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_open_v2(QFile::encodeName(part).constData(), &dst,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(src, 10000);
        if (sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main")) {
            int rc;
            do {
                rc = sqlite3_backup_step(b, 1024);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    QThread::msleep(20);
            } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
            ok = rc == SQLITE_DONE;
            if (sqlite3_backup_finish(b) != SQLITE_OK)
                ok = false;
        }
    }
    sqlite3_close(src);
    sqlite3_close(dst);
    if (ok)
        ok = replaceWith(part, target);
    if (!ok)
        QFile::remove(part);
    return ok;
}

bool backupPostgres(const EngineConfig &cfg, const DbTarget &t, const QString &target)
{
    QString program = cfg.pgDumpPath;
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return false;
    const QString part = target + QStringLiteral(".part");
    QStringList args = {QStringLiteral("--format=custom"), QStringLiteral("--file=") + part,
                        QStringLiteral("--host=") + t.host, QStringLiteral("--port=") + QString::number(t.port),
                        QStringLiteral("--no-password")};
    if (!t.user.isEmpty())
        args << QStringLiteral("--username=") + t.user;
    if (!t.schema.isEmpty())
        args << QStringLiteral("--schema=") + t.schema;
    args << QStringLiteral("--dbname=") + t.database;
    QProcess proc;
    // The password goes through the environment, not the command line other users can list.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!t.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), t.password);
    if (!t.sslmode.isEmpty())
        env.insert(QStringLiteral("PGSSLMODE"), t.sslmode);
    proc.setProcessEnvironment(env);
    proc.start(program, args);
    const bool ok = proc.waitForFinished(30 * 60 * 1000) && proc.exitStatus() == QProcess::NormalExit
        && proc.exitCode() == 0;
    if (!ok) {
        proc.kill();
        QFile::remove(part);
        return false;
    }
    return replaceWith(part, target);
}

// A backup writes a file on the server and reads every table: ADMIN or whoever may open the
// backup entry (804). A session without a user exists only where the login gate is off.
ProcResult backupDb(ProcContext &ctx, const QVariantMap &p)
{
    if (!ctx.user.trimmed().isEmpty())
        requireRight(ctx, QStringLiteral("804"), QStringLiteral("查询"));
    const QString target = backupTarget(ctx.config, paramText(p, "savePath"));
    const DbTarget &t = ctx.db.target();
    const bool ok = t.backend == Backend::Sqlite ? backupSqlite(t.sqlitePath, target)
                                                 : backupPostgres(ctx.config, t, target);
    ProcResult r;
    r.out.insert(QStringLiteral("Ret"), qint64(ok ? 1 : 0));
    if (ok)
        r.out.insert(QStringLiteral("Path"), QFileInfo(target).fileName());
    return r;
}

// Kept by a rebuild: who may log in and what they may do, the stores, the number counters,
// the operation log (it records the rebuild itself) and the engine's own tables. Later
// subsystems add the master tables they want kept here.
const QSet<QString> &keptTables()
{
    static const QSet<QString> kept = {
        QStringLiteral("vx_schema_version"), QStringLiteral("vx_sessions"), QStringLiteral("vx_numbm"),
        QStringLiteral("vx_logs"),          QStringLiteral("vx_xtyh"),     QStringLiteral("vx_xtqx"),
        QStringLiteral("vx_xtcd"),          QStringLiteral("vx_xtmd"),     QStringLiteral("vx_xtck"),
        QStringLiteral("vx_mdzl"),          QStringLiteral("vx_ckzl"),     QStringLiteral("vx_ygzl"),
        QStringLiteral("vx_system"),        QStringLiteral("vx_appupdate"), QStringLiteral("vx_dxzc"),
        QStringLiteral("vx_dxzcmx"),        QStringLiteral("vx_loginfail"), QStringLiteral("vx_gszl"),
        QStringLiteral("vx_qy"),            QStringLiteral("vx_gyszl"),    QStringLiteral("vx_sjzd"),
        QStringLiteral("vx_sjzd_zb"),       QStringLiteral("vx_reports"),
        QStringLiteral("vx_xtyhmm"),        QStringLiteral("vx_rights_stamp"),
        // Member levels and points rules are the chain's settings, not business data.
        QStringLiteral("vx_hykjf"),         QStringLiteral("vx_spjf"),     QStringLiteral("vx_spjf_spfl"),
        QStringLiteral("vx_spjf_md"),
    };
    return kept;
}

ProcResult dataClear(ProcContext &ctx, const QVariantMap &)
{
    // The engine refuses everyone but ADMIN where logins are enforced; a trusted local engine
    // without the login gate (tests, set-up) may rebuild without a user.
    if (!isAdminUser(ctx.user) && !(ctx.trusted && ctx.user.trimmed().isEmpty()))
        requireAdmin(ctx, QStringLiteral("重建系统"));
    const Rows tables = ctx.db.backend() == Backend::Sqlite
        // Virtual tables (a search index) and their shadow tables are emptied by the triggers
        // of the tables they index; SQLite refuses writes to shadow tables.
        ? ctx.db.selectPositional(QStringLiteral("SELECT name FROM pragma_table_list WHERE schema = 'main' "
                                                 "AND type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"), {})
        : ctx.db.selectPositional(QStringLiteral("SELECT table_name FROM information_schema.tables "
                                                 "WHERE table_schema = current_schema() "
                                                 "AND table_type = 'BASE TABLE' ORDER BY table_name"), {});
    qint64 cleared = 0;
    for (const QVariantList &row : tables.rows) {
        const QString name = row.value(0).toString();
        if (keptTables().contains(name.toLower()))
            continue;
        // Catalogue names are still checked: only a plain identifier is ever put into SQL text.
        if (!isPlainIdentifier(name))
            continue;
        ctx.db.execRaw(QStringLiteral("DELETE FROM ") + name);
        ++cleared;
    }
    ProcResult r;
    r.out.insert(QStringLiteral("Tables"), cleared);
    return r;
}

} // namespace

void registerAdminProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_BackupDB"), {backupDb, false});
    r.add(QStringLiteral("SP_DataClear"), {dataClear, true});
}

} // namespace vx::server
