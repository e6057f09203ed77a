/*
 * Answers rights questions for the logged-in user: rights() returns the installed Rights or, when
 * none is installed, a static DatasetRights. The base class turns a right name into its flag
 * column and asks the subclass through granted or storeGranted. DatasetRights reads TDMDB's
 * USer_Right rows (keyed by cdbh) and USer_xtmd rows (keyed by mdbh), loading them through
 * GetrightData when either dataset is closed. FakeRights answers from in-memory sets. have and
 * haveMD show a message when they refuse; haveA stays silent, and storeClause uses it to pick a
 * session clause.
 */
#include "data/rights.h"

#include "app/log.h"
#include "app/prompter.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/session.h"

namespace vx {

namespace {
// Not owned; while it is nullptr, rights() uses the static DatasetRights.
Rights *g_installed = nullptr;

// Trimmed and upper-cased, so " admin" is also treated as ADMIN.
QString sessionUser() { return Session::current().userCode.trimmed().toUpper(); }
bool isAdmin() { return sessionUser() == QLatin1String("ADMIN"); }

// Both a right name (column glmd) and a restriction that haveA never grants to ADMIN.
const QString kOwnStore = QStringLiteral("查本门店");

// Whether the row of ds whose keyField equals key has exactly "Y" in column. Scans without
// moving the shared dataset's current row.
bool rowGrants(const Dataset &ds, const QString &keyField, const QString &key, const QString &column)
{
    // A dataset without the key or the flag column refuses instead of reading nulls.
    if (ds.indexOf(keyField) < 0 || ds.indexOf(column) < 0)
        return false;
    // The first row whose key matches decides, compared trimmed and case-insensitively, so later
    // duplicate rows are never read; only an exact "Y" grants, so "y" or "Y " refuse.
    for (int r = 0; r < ds.rowCount(); ++r)
        if (ds.value(r, keyField).toString().trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return ds.value(r, column).toString() == QLatin1String("Y");
    return false;
}

bool datasetGrants(bool store, const QString &key, const QString &column)
{
    TDMDB &db = TDMDB::instance();
    try {
        // If either dataset is closed, the user's rights are loaded before the lookup; any
        // std::exception from loading or reading is logged and counts as a refusal.
        if (!db.USer_Right.isOpen() || !db.USer_xtmd.isOpen())
            db.GetrightData(sessionUser());
        return store ? rowGrants(db.USer_xtmd, QStringLiteral("mdbh"), key, column)
                     : rowGrants(db.USer_Right, QStringLiteral("cdbh"), key, column);
    } catch (const std::exception &e) {
        WriteLogLine(QStringLiteral("rights of %1: %2").arg(key, QString::fromUtf8(e.what())));
        return false;
    }
}
} // namespace

Rights &rights()
{
    // Built on the first call and used whenever nothing is installed.
    static DatasetRights fallback;
    return g_installed ? *g_installed : fallback;
}

void installRights(Rights *r)
{
    g_installed = r;
}

QString Rights::column(const QString &right)
{
    static const QHash<QString, QString> columns = {
        {QStringLiteral("查询"), QStringLiteral("cx")},   {QStringLiteral("新建"), QStringLiteral("xz")},
        {QStringLiteral("修改"), QStringLiteral("bj")},   {QStringLiteral("审核"), QStringLiteral("sh")},
        {QStringLiteral("删除"), QStringLiteral("sc")},   {QStringLiteral("打印"), QStringLiteral("dy")},
        {QStringLiteral("导出"), QStringLiteral("dc")},   {QStringLiteral("修改日期"), QStringLiteral("xgrq")},
        {kOwnStore, QStringLiteral("glmd")},
    };
    // A name not in the table gives an empty column, which have, haveA and granted-based checks
    // treat as refused.
    return columns.value(right);
}

QString Rights::storeColumn(const QString &right)
{
    static const QHash<QString, QString> columns = {
        {QStringLiteral("修改"), QStringLiteral("bj")},
        {QStringLiteral("打印地址"), QStringLiteral("dydz")},
        {QStringLiteral("销售查询"), QStringLiteral("xscx")},
    };
    return columns.value(right);
}

bool Rights::have(const QString &code, const QString &right)
{
    // ADMIN passes before the code or the right name is examined.
    if (isAdmin())
        return true;
    const QString c = code.trimmed();
    if (c.isEmpty())
        return false;
    const QString col = column(right);
    if (!col.isEmpty() && granted(c, col))
        return true;
    // Reached both for an unknown right name and for a flag that is not "Y"; the message names the
    // session user and the right.
    ShowInfo(QStringLiteral("用户[") + sessionUser() + QStringLiteral("]没有[") + right + QStringLiteral("]权限"));
    return false;
}

bool Rights::haveA(const QString &code, const QString &right)
{
    // This keeps ADMIN out of the own-store restriction, so storeClause gives him the store scope;
    // his other rights are looked up like anyone else's.
    if (isAdmin() && right == kOwnStore)
        return false;
    const QString c = code.trimmed();
    const QString col = column(right);
    return !c.isEmpty() && !col.isEmpty() && granted(c, col);
}

bool Rights::haveMD(const QString &store, const QString &right)
{
    if (isAdmin())
        return true;
    const QString s = store.trimmed();
    if (s.isEmpty())
        return false;
    const QString col = storeColumn(right);
    if (!col.isEmpty() && storeGranted(s, col))
        return true;
    ShowInfo(QStringLiteral("用户[") + sessionUser() + QStringLiteral("]没有[") + s + QStringLiteral("]门店[") + right
             + QStringLiteral("]权限"));
    return false;
}

SqlWhere Rights::storeClause(const QString &code)
{
    const Session &s = Session::current();
    // For example, a user whose row for the code has glmd = "Y" gets ownStore (only the login
    // store); anyone else gets storeScope.
    return haveA(code, kOwnStore) ? s.ownStore : s.storeScope;
}

bool DatasetRights::granted(const QString &code, const QString &column)
{
    return datasetGrants(false, code, column);
}

bool DatasetRights::storeGranted(const QString &store, const QString &column)
{
    return datasetGrants(true, store, column);
}

void FakeRights::grant(const QString &code, const QStringList &columns)
{
    // Replaces any earlier set for the code. The code keeps its case, and have and haveA only trim
    // before the lookup, so the case must match.
    m_menu[code.trimmed()] = QSet<QString>(columns.begin(), columns.end());
}

void FakeRights::grantStore(const QString &store, const QStringList &columns)
{
    // Store keys are upper-cased here and again in storeGranted, so a store matches in any case.
    m_store[store.trimmed().toUpper()] = QSet<QString>(columns.begin(), columns.end());
}

void FakeRights::clear()
{
    m_menu.clear();
    m_store.clear();
}

bool FakeRights::granted(const QString &code, const QString &column)
{
    return m_menu.value(code).contains(column);
}

bool FakeRights::storeGranted(const QString &store, const QString &column)
{
    return m_store.value(store.toUpper()).contains(column);
}

} // namespace vx
