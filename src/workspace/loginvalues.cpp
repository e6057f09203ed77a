/*
 * Fills the process-wide login values from a successful login's outputs and the window's choices,
 * and builds the parameterised clauses that later list queries append to limit rows to the user's
 * stores and warehouses. fillLoginValues reads each output through a case-insensitive key lookup
 * and applies defaults for an empty position or face file. It then derives the five scope clauses
 * from the normalised user code and the store it has just read. The two store-text helpers convert
 * between the "(code)name" entries of the store list and a bare store number.
 */
#include "workspace/loginvalues.h"

namespace vx {

namespace {
const QString kUser = QStringLiteral("login_yhbh");

// The key is matched by a linear scan so that "YHMC" and "yhmc" find the same value. The first
// match in map order wins, and a missing key gives an empty string, which fillLoginValues turns
// into its defaults.
QString output(const QVariantMap &outputs, const char *name)
{
    const QString key = QString::fromLatin1(name);
    for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

// The code is trimmed and upper-cased before it is bound, to match upper(yhbh) in the clause
// texts, so " admin" and "ADMIN" select the same rows.
SqlWhere byUser(const QString &text, const QString &userCode)
{
    return SqlWhere(text, {{kUser, userCode.trimmed().toUpper()}});
}
} // namespace

SqlWhere storeScopeClause(const QString &userCode)
{
    return byUser(QStringLiteral("mdbh in (select mdbh from VX_xtmd where upper(yhbh)=:login_yhbh"
                                 " and cx='Y')"),
                  userCode);
}

SqlWhere salesStoreScopeClause(const QString &userCode)
{
    return byUser(QStringLiteral("mdbh in (select mdbh from VX_xtmd where upper(yhbh)=:login_yhbh"
                                 " and cx='Y' and xscx='Y')"),
                  userCode);
}

SqlWhere ownStoreClause(const QString &storeCode)
{
    return SqlWhere(QStringLiteral("mdbh=:login_mdbh"), {{QStringLiteral("login_mdbh"), storeCode}});
}

SqlWhere warehouseScopeClause(const QString &userCode)
{
    return byUser(QStringLiteral("ckbh in (select ckbh from VX_xtck where upper(yhbh)=:login_yhbh"
                                 " and cx='Y')"),
                  userCode);
}

SqlWhere stockWarehouseScopeClause(const QString &userCode)
{
    return byUser(QStringLiteral("ckbh in (select ckbh from VX_xtck where upper(yhbh)=:login_yhbh"
                                 " and cccx='Y')"),
                  userCode);
}

// A text with no ")" comes back trimmed but otherwise unchanged, so a bare store number typed into
// the box passes straight through.
QString storeNumberFromText(const QString &text)
{
    const QString t = text.trimmed();
    const int close = t.indexOf(u')');
    if (close < 0)
        return t;
    return t.mid(1, close - 1);
}

QString storeEntryText(const QString &mdbh, const QString &mdmc)
{
    return u'(' + mdbh + u')' + mdmc;
}

void fillLoginValues(Session &session, const QVariantMap &outputs, const LoginChoice &choice)
{
    // The same normalised code becomes userCode and is also bound into the user-scoped clauses, so
    // the session and its clauses always name the same user.
    const QString code = choice.typedCode.trimmed().toUpper();
    session.userCode = code;
    session.userName = output(outputs, "yhmc");
    const QString zw = output(outputs, "zw");
    session.position = zw.isEmpty() ? QStringLiteral("-") : zw;
    session.signature = output(outputs, "userqmname");
    QString face = output(outputs, "Facefiles").trimmed();
    // The server keeps the face file name with "_" in place of "." (the main window stores it that
    // way), so "ADMIN_jpg" becomes "ADMIN.jpg"; an empty value falls back to "0.jpg".
    face.replace(u'_', u'.');
    session.faceFile = face.isEmpty() ? QStringLiteral("0.jpg") : face;
    // Only "Y", in any case and after trimming, grants the right; an empty or any other value
    // denies it.
    session.maySeeCost = output(outputs, "ckcbdj").trimmed().compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0;
    session.mayChangeDates = output(outputs, "xgldrq").trimmed().compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0;
    session.storeCode = output(outputs, "mdbh").trimmed();
    session.storeName = output(outputs, "mdmc").trimmed();
    session.defaultWarehouse = output(outputs, "ckbh").trimmed();
    session.shiftGroup = choice.shiftGroup;
    session.defaultGroup = choice.defaultGroup;
    session.isgsp = choice.isgsp;
    session.rebuildMobile = choice.rebuildMobile;

    session.storeScope = storeScopeClause(code);
    session.salesStoreScope = salesStoreScopeClause(code);
    // This runs after storeCode has been read from the outputs, so ownStore binds the login store;
    // moving it earlier would bind the previous store.
    session.ownStore = ownStoreClause(session.storeCode);
    session.warehouseScope = warehouseScopeClause(code);
    session.stockWarehouseScope = stockWarehouseScopeClause(code);
}

} // namespace vx
