/*
 * Backs the customer list with queries and no widgets: a filter becomes a search condition, and
 * the list rows (RFgkzl, the record book's rows) open on it together with the store condition.
 * Three detail datasets are then reopened for the current row's card; search and openByKey both
 * follow a reopen with loadDetails. Points changes and the card change run stored procedures on
 * the same connection, then re-read the current row with the unfiltered list SQL so the edited
 * customer stays visible.
 */
#include "customers/customerlist.h"

#include "app/log.h"
#include "app/prompter.h"
#include "customers/prescriptionrules.h"
#include "data/dataerror.h"
#include "data/services.h"
#include "data/session.h"
#include "data/showing.h"

#include <QLocale>

namespace vx::customers {

using namespace Qt::StringLiterals;

QString PrescriptionValues::cell(const QString &field) const
{
    const QString f = field.toLower();
    // The number sits between the first character and the first underscore: "C12_L" lowers to
    // "c12_l", mid(1, 2) gives "12" and the result is left[11]; a non-number gives 0 and an empty
    // result.
    const int n = f.mid(1, f.indexOf(u'_') - 1).toInt();
    if (n < 1 || n > 12)
        return {};
    return f.endsWith(u"_r"_s) ? right.at(n - 1) : left.at(n - 1);
}

void PrescriptionValues::readFrom(const Dataset &ds, int row)
{
    for (int n = 1; n <= 12; ++n) {
        right[n - 1] = ds.value(row, u"c%1_r"_s.arg(n)).toString();
        left[n - 1] = ds.value(row, u"c%1_l"_s.arg(n)).toString();
    }
    ztj_y = ds.value(row, u"ztj_y"_s).toString();
    ztj_j = ds.value(row, u"ztj_j"_s).toString();
}

CustomerList::CustomerList(Connection *connection)
    : RecordBook(connection, {.table = u"VX_gkzl"_s, .key = u"ID"_s, .menu = u"103"_s,
                              .list = u"select * from V_VX_gkzl where 1=1"_s, .order = u"order by kh"_s}),
      RFyg(connection), RFdj(connection), RFdx(connection)
{
}

// Each trimmed, non-empty box adds one condition joined with and, so with every box empty the
// result is an empty SqlWhere, which needsConfirmation tests. Only the two named categories add a
// pj condition; "全部" or an empty category filters nothing.
SqlWhere CustomerList::conditionFor(const CustomerFilter &f)
{
    SqlWhere w;
    const QString name = f.name.trimmed();
    const QString card = f.card.trimmed();
    const QString mobile = f.mobile.trimmed();
    const QString phone = f.phone.trimmed();
    if (!name.isEmpty())
        w &= SqlWhere::startsWith(u"xm"_s, name);
    if (!card.isEmpty())
        w &= SqlWhere::containsIndexed(u"kh"_s, card, u"V_gkzl_ss"_s, u"ID"_s);
    if (!mobile.isEmpty())
        w &= SqlWhere::equals(u"sj"_s, mobile);
    if (!phone.isEmpty())
        w &= SqlWhere::equals(u"dh"_s, phone);
    const QString jm = f.mnemonic.trimmed().toUpper();
    if (!jm.isEmpty())
        w &= SqlWhere::startsWith(u"xmjm"_s, jm);
    if (f.category == u"未配顾客"_s)
        w &= SqlWhere::equals(u"pj"_s, u"N"_s);
    else if (f.category == u"已配顾客"_s)
        w &= SqlWhere::equals(u"pj"_s, u"Y"_s);
    return w;
}

bool CustomerList::needsConfirmation(const CustomerFilter &f) const
{
    return mode == PickMode::Maintain && conditionFor(f).isEmpty();
}

void CustomerList::search(const CustomerFilter &f)
{
    // strsql keeps the search alone so lastSearch can combine it with mdsql again; the list itself
    // opens on both.
    strsql = conditionFor(f);
    openList({}, strsql && mdsql);
    loadDetails();
}

void CustomerList::openByKey(const QString &id)
{
    // The key condition replaces both the search and mdsql, and strsql is left as it was, so
    // lastSearch still names the previous search.
    openList({}, SqlWhere::equals(u"ID"_s, id.trimmed()));
    loadDetails();
}

QString CustomerList::currentCard() const
{
    if (!RFgkzl.isOpen() || RFgkzl.isEmpty() || RFgkzl.currentRow() < 0)
        return {};
    return RFgkzl.value(u"kh"_s).toString();
}

void CustomerList::refreshCurrentRow()
{
    if (!RFgkzl.isOpen() || RFgkzl.isEmpty() || RFgkzl.currentRow() < 0)
        return;
    // The SQL and parameters are saved because the row is re-read with the spec's plain list SQL,
    // without the search condition, so a customer whose card no longer matches the filter is still
    // found; restore runs after success and before the rethrow alike.
    const QString sql = RFgkzl.sql();
    const QVariantMap params = RFgkzl.params();
    auto restore = [&] {
        RFgkzl.setSql(sql);
        for (auto it = params.constBegin(); it != params.constEnd(); ++it)
            RFgkzl.setParam(it.key(), it.value());
    };
    RFgkzl.setSql(spec().list);
    try {
        RFgkzl.refreshRow();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void CustomerList::loadDetails()
{
    // Each detail is closed, given its SQL, bound to the same card and opened in turn;
    // prescriptions come newest first with the optometrist's name joined by ygy = gh.
    const QString kh = currentCard();
    RFyg.close();
    RFyg.setSql(u"select a.ID, a.mxid, a.kh, a.ygy, a.c1_r, a.c1_l, a.c2_r, a.c2_l, a.c3_r, a.c3_l, "
                "a.c4_r, a.c4_l, a.c5_r, a.c5_l, a.c6_r, a.c6_l, a.c7_r, a.c7_l, a.c8_r, a.c8_l, "
                "a.c9_r, a.c9_l, a.c10_r, a.c10_l, a.c11_r, a.c11_l, a.c12_r, a.c12_l, a.ztj_y, "
                "a.ztj_j, a.ygrq, a.ygbz, b.xm from VX_xsddyg a left join VX_ygzl b on a.ygy = b.gh "
                "where a.kh = :kh order by a.ygrq desc, a.mxid"_s);
    RFyg.setParam(u"kh"_s, kh);
    RFyg.open();
    RFdj.close();
    RFdj.setSql(u"select * from V_SKD_xsdd where kh = :kh order by rq"_s);
    RFdj.setParam(u"kh"_s, kh);
    RFdj.open();
    RFdx.close();
    RFdx.setSql(u"select kh, in_time, dxnr from VX_dxfsjl where kh = :kh order by in_time"_s);
    RFdx.setParam(u"kh"_s, kh);
    RFdx.open();
}

QStringList CustomerList::smsHistory() const
{
    QStringList out;
    if (!RFdx.isOpen())
        return out;
    for (int r = 0; r < RFdx.rowCount(); ++r)
        out << RFdx.value(r, u"in_time"_s).toDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s)
                + RFdx.value(r, u"dxnr"_s).toString();
    return out;
}

// The dialog starts at "0". A cancel returns false silently, text that is no C-locale number shows
// a message, and zero or less returns false without one: "12.5" gives 12.5, "12,5" is refused.
bool CustomerList::askPoints(const QString &prompt, double *value)
{
    QString text = u"0"_s;
    if (!prompter().input(u"请输入积分"_s, prompt, text, false))
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok) {
        ShowInfo(u"请输入一个大于0的值!"_s);
        return false;
    }
    if (v <= 0)
        return false;
    *value = v;
    return true;
}

bool CustomerList::addPoints()
{
    double v = 0;
    return !RFgkzl.isEmpty() && askPoints(u"请输入要增加的积分："_s, &v) && runAdjustment(v, false);
}

bool CustomerList::reducePoints()
{
    double v = 0;
    // The typed amount is always positive, so reducing by 30 sends a delta of -30.
    return !RFgkzl.isEmpty() && askPoints(u"请输入要减少的积分："_s, &v) && runAdjustment(-v, false);
}

bool CustomerList::clearPoints()
{
    // Clearing runs only when the accumulated points ljf are above zero, and sends delta 0 with
    // the clear flag.
    if (RFgkzl.isEmpty() || RFgkzl.value(u"ljf"_s).toDouble() <= 0)
        return false;
    return runAdjustment(0, true);
}

bool CustomerList::runAdjustment(double delta, bool clear)
{
    bool changed = false;
    // The refresh runs inside the same guarded block, so its failure also shows the adjustment
    // message, while changed keeps what adjustPoints returned.
    runShowing(u"积分调整失败"_s, [&] {
        changed = adjustPoints(currentCard(), delta, clear);
        refreshCurrentRow();
    });
    return changed;
}

bool CustomerList::adjustPoints(const QString &card, double delta, bool clear)
{
    QVariantMap p{{u"kh"_s, card}, {u"jf"_s, delta}, {u"ql"_s, clear ? 1 : 0},
                  {u"usercode"_s, Session::current().userCode}};
    const auto outs = rows.connection()->apply({}, {FollowUp::call(u"SP_GKZL_JFTZ"_s, p)});
    if (outs.isEmpty())
        return false;
    // The first result row is searched for a key named Changed in any case; only the value 1
    // counts, and an empty result or a missing key gives false.
    for (auto it = outs.first().constBegin(); it != outs.first().constEnd(); ++it)
        if (it.key().compare(u"Changed"_s, Qt::CaseInsensitive) == 0)
            return it.value().toInt() == 1;
    return false;
}

bool CustomerList::changeCard(const QString &oldCard, const QString &newCard)
{
    const QString o = oldCard.trimmed();
    const QString n = newCard.trimmed();
    if (o.isEmpty()) {
        ShowInfo(u"原卡号不能为空！"_s);
        return false;
    }
    if (n.isEmpty()) {
        ShowInfo(u"新卡号不能为空！"_s);
        return false;
    }
    bool taken = false;
    const bool changed = runShowing(u"更换失败!"_s, [&] {
        // An existing new card skips the procedure; its message is shown after the guarded block.
        taken = QueryScalar(u"select count(id) from vx_gkzl where kh = :kh"_s, 1, {{u"kh"_s, n}}).toLongLong() > 0;
        if (!taken)
            rows.connection()->apply({}, {FollowUp::call(u"SP_GKZL_BGKH"_s,
                                                         {{u"ykh"_s, o}, {u"xkh"_s, n},
                                                          {u"usercode"_s, Session::current().userCode}})});
    });
    if (taken)
        ShowInfo(u"新卡号已经存在!"_s);
    // Past this point the refresh runs under runLogged, so its failure is only logged and the
    // change still returns true.
    if (!changed || taken)
        return false;
    // The list row is found again by its key; its card is the new one now.
    runLogged(u"刷新失败"_s, [this] {
        refreshCurrentRow();
        loadDetails();
    });
    return true;
}

CustomerPick CustomerList::currentCustomer() const
{
    CustomerPick c;
    if (!RFgkzl.isOpen() || RFgkzl.currentRow() < 0)
        return c;
    auto text = [this](const char *f) { return RFgkzl.value(QLatin1String(f)).toString(); };
    // The braces fill the ten string members in declaration order, kh through sr, and zero the
    // rest, so the numbers are set afterwards.
    c = {text("kh"), text("hykm"), text("xb"), text("xm"), text("sj"), text("dh"), text("sfzh"), text("dz"),
         text("zy"), text("sr")};
    c.nl = RFgkzl.value(u"nl"_s).toLongLong();
    c.ljcs = RFgkzl.value(u"ljcs"_s).toLongLong();
    c.ljje = RFgkzl.value(u"ljje"_s).toDouble();
    c.ljf = RFgkzl.value(u"ljf"_s).toDouble();
    c.kyye = RFgkzl.value(u"kyye"_s).toDouble();
    return c;
}

SlipPick CustomerList::slipPick(const QDate &businessDate)
{
    SlipPick pick;
    pick.customer = currentCustomer();
    const QString sr = pick.customer.sr.trimmed();
    if (!sr.isEmpty()) {
        // sr is split at dots: "03.15" gives month "03" and day "15"; a value without a dot leaves
        // the day empty.
        pick.birthMonth = sr.section(u'.', 0, 0).trimmed();
        pick.birthDay = sr.section(u'.', 1, 1).trimmed();
    }
    // Unlinked prescriptions (ID empty): the one of the business date wins, else the latest.
    Dataset ds(rows.connection(), u"select * from VX_xsddyg where kh = :kh and (ID is null or ID = '') "
                                  "order by case when ygrq = :day then 0 else 1 end, ygrq desc, mxid"_s);
    ds.setParam(u"kh"_s, pick.customer.kh);
    ds.setParam(u"day"_s, businessDate);
    ds.open();
    if (!ds.isEmpty()) {
        SlipPrescription p;
        p.readFrom(ds, 0);
        p.ygbz = ds.value(0, u"ygbz"_s).toString();
        p.ygy = ds.value(0, u"ygy"_s).toString();
        pick.prescription = p;
    }
    return pick;
}

QDate CustomerList::firstDocumentDate() const
{
    if (!RFdj.isOpen() || RFdj.isEmpty())
        return {};
    // RFdj is ordered by rq ascending, so row 0 holds the earliest document date.
    return RFdj.value(0, u"rq"_s).toDate();
}

} // namespace vx::customers
