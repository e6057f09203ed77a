// Retail sales: the customer upsert by card (SP_GKZL), the prescription of a slip (SP_ygzl) and
// the save of a whole sales slip as one unit of work (SP_XSDD_SAVE): customer, prescription,
// header and lines, reminder rows, the customer's balances, the stock booking, the posted flag
// and the member level, all or nothing inside the request's one transaction, keyed by the
// slip's ID so that a save sent again (its answer lost) changes nothing. docs/sales.md.
#include "app/pinyin.h"
#include "app/routines.h"
#include "server/procedures/registry.h"
#include "server/procedures/rights.h"
#include "server/procedures/stockcore.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

#include <cmath>

namespace vx::server {

namespace {

const QString kMenu = QStringLiteral("301");
const QString kEdit = QStringLiteral("修改");
constexpr double kCent = 0.005;   // two amounts rounded to cents are equal within this

// Never a null text: a null QString is bound as NULL.
QString text(const QVariant &v)
{
    const QString s = v.isNull() ? QString() : v.toString().trimmed();
    return s.isNull() ? QStringLiteral("") : s;
}

QString textOf(const QVariantMap &m, const char *name)
{
    return text(param(m, name));
}

// A map parameter's keys in lower case (nested maps keep the case the client sent).
QVariantMap lowerKeys(const QVariant &v)
{
    QVariantMap out;
    const QVariantMap m = v.toMap();
    for (auto it = m.constBegin(); it != m.constEnd(); ++it)
        out.insert(it.key().toLower(), it.value());
    return out;
}

// A number parameter: blank is 0; anything else that is not a finite number is refused.
double numberOf(const QVariantMap &m, const char *name)
{
    const QVariant v = param(m, name);
    if (v.isNull() || !v.isValid() || text(v).isEmpty())
        return 0.0;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > 1e12)
        throw EngineError{QStringLiteral("[%1]不是有效的数值").arg(QString::fromLatin1(name))};
    return d;
}

// Whole points: the fraction dropped, toward zero.
double cut(double v)
{
    return RoundTo(-1, v);
}

double cents(double v)
{
    return RoundTo(2, v);
}

// Numbers in message texts as the client shows them: no trailing zeros, no exponent.
QString numberText(double v)
{
    if (v == 0)
        return QStringLiteral("0");
    return QString::number(RoundTo(4, v), 'f', 4).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

QString callerOf(const ProcContext &ctx, const QVariantMap &p)
{
    const QString given = textOf(p, "usercode");
    return (ctx.user.isEmpty() ? given : ctx.user).left(30);
}

QString storeOf(const ProcContext &ctx, const QVariantMap &p)
{
    return ctx.store.trimmed().isEmpty() ? textOf(p, "mdbh") : ctx.store.trimmed();
}

void requireSlipRight(ProcContext &ctx, const QString &store)
{
    requireRight(ctx, kMenu, kEdit);
    if (hasRight(ctx, kMenu, QStringLiteral("查本门店")) && store != ctx.store.trimmed())
        throw EngineError{QStringLiteral("用户[%1]只能处理本门店的单据").arg(ctx.user.trimmed().toUpper())};
}

ProcResult callProc(ProcContext &ctx, const char *name, const QVariantMap &params)
{
    const ProcInfo *p = ProcedureRegistry::instance().find(QString::fromLatin1(name));
    if (!p)
        throw EngineError{QStringLiteral("过程不存在：%1").arg(QString::fromLatin1(name))};
    QVariantMap lower;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        lower.insert(it.key().toLower(), it.value());
    return p->fn(ctx, lower);
}

// ---------------------------------------------------------------------------------------------
// The customer upsert. A card not on file becomes a customer of the caller's store. For a card
// on file, a typed value replaces the stored one and a blank box keeps it: the slip's boxes are
// filled from the customer, so a blank means "not known here", never "forget it".
struct PersonalField {
    const char *param;
    const char *column;
    int width;
};
constexpr PersonalField kPersonal[] = {
    {"xb", "xb", 2},     {"xm", "xm", 10},    {"sj", "sj", 20},   {"dh", "dh", 20},
    {"csrq", "sr", 5},   {"sfzh", "sfzh", 18}, {"dz", "dz", 50},   {"zy", "zy", 20},
};

void upsertCustomer(ProcContext &ctx, const QString &card, const QVariantMap &p, const QString &user,
                    const QString &store)
{
    if (card.isEmpty())
        throw EngineError{QStringLiteral("卡号不能为空")};
    if (card.size() > 20)
        throw EngineError{QStringLiteral("卡号过长：%1").arg(card.left(30))};
    const QString ageText = textOf(p, "nl");
    QVariant age;
    if (!ageText.isEmpty()) {
        bool ok = false;
        const int n = ageText.toInt(&ok);
        if (!ok || n < 0 || n > 200)
            throw EngineError{QStringLiteral("年龄[%1]无效").arg(ageText.left(10))};
        age = n;
    }
    const QString name = textOf(p, "xm").left(10);
    QVariantList values{newGuidId(), store.left(20), name, MnemonicCode(name).left(10), card, age};
    for (const PersonalField &f : kPersonal)
        if (QByteArrayView(f.column) != "xm")
            values << textOf(p, f.param).left(f.width);
    values << ctx.now << user;
    ctx.db.execPositional(QStringLiteral("INSERT INTO VX_gkzl (ID, mdbh, xm, xmjm, kh, nl, xb, sj, dh, sr, sfzh, dz, "
                                         "zy, ty, in_time, in_by) "
                                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N', ?, ?) "
                                         "ON CONFLICT (kh) DO NOTHING"),
                          values);
    // Existing (or just made) row: typed values win, blanks keep.
    QStringList sets;
    QVariantList args;
    for (const PersonalField &f : kPersonal) {
        const QString v = textOf(p, f.param).left(f.width);
        if (v.isEmpty())
            continue;
        sets << QString::fromLatin1(f.column) + QStringLiteral(" = ?");
        args << v;
        if (QByteArrayView(f.column) == "xm") {
            sets << QStringLiteral("xmjm = ?");
            args << MnemonicCode(v).left(10);
        }
    }
    if (age.isValid()) {
        sets << QStringLiteral("nl = ?");
        args << age;
    }
    sets << QStringLiteral("up_time = ?") << QStringLiteral("up_by = ?");
    args << ctx.now << user << card;
    ctx.db.execPositional(QStringLiteral("UPDATE VX_gkzl SET %1 WHERE kh = ?").arg(sets.join(QStringLiteral(", "))),
                          args);
}

// SP_GKZL(kh, xb, xm, sj, dh, nl, csrq, sfzh, dz, zy, usercode, mdbh)
ProcResult customerUpsert(ProcContext &ctx, const QVariantMap &p)
{
    if (!hasRight(ctx, kMenu, kEdit) && !hasRight(ctx, QStringLiteral("103"), QStringLiteral("新建"))
        && !hasRight(ctx, QStringLiteral("103"), kEdit))
        requireRight(ctx, kMenu, kEdit);
    upsertCustomer(ctx, textOf(p, "kh"), p, callerOf(ctx, p), storeOf(ctx, p));
    return {};
}

// ---------------------------------------------------------------------------------------------
// The prescription of a slip. The slip keeps exactly one row (unique index VX_xsddyg_slip):
//  - a row of the slip already there (a save sent again) is overwritten;
//  - else, when the card has exactly one open registration (ID empty) - the one the slip window
//    filled its boxes from - that row becomes the slip's, so the next slip does not take it
//    again; it keeps its examination date;
//  - else a new row is made, dated today.
// With several open registrations the window filled nothing, so none of them is taken.
QStringList prescriptionColumns()
{
    QStringList cols{QStringLiteral("ygy"), QStringLiteral("ygbz"), QStringLiteral("qjrq")};
    for (int i = 1; i <= 12; ++i)
        cols << QStringLiteral("c%1_r").arg(i) << QStringLiteral("c%1_l").arg(i);
    cols << QStringLiteral("ztj_y") << QStringLiteral("ztj_j") << QStringLiteral("WOTH4") << QStringLiteral("NRA")
         << QStringLiteral("PRA") << QStringLiteral("BCC") << QStringLiteral("yyw") << QStringLiteral("jyw");
    return cols;
}

QVariantList prescriptionValues(const QVariantMap &p)
{
    QVariantList out;
    for (const QString &c : prescriptionColumns()) {
        if (c == QLatin1String("qjrq")) {
            // Only a full date (the pickup box shows more than 8 characters when it holds one).
            const QString t = textOf(p, "qjrq");
            QDateTime d = t.size() > 8 ? QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                       : QDateTime();
            if (t.size() > 8 && !d.isValid())
                d = QDate::fromString(t.left(10), Qt::ISODate).startOfDay();
            out << (d.isValid() ? QVariant(d) : QVariant());
            continue;
        }
        const QByteArray key = c == QLatin1String("WOTH4") ? QByteArray("woth") : c.toLatin1().toLower();
        QString v = textOf(p, key.constData());
        if (v.isEmpty() && c == QLatin1String("WOTH4"))
            v = textOf(p, "woth4");
        out << v.left(c == QLatin1String("ygbz") ? 50 : (c == QLatin1String("ygy") ? 12 : 10));
    }
    return out;
}

void writePrescription(ProcContext &ctx, const QString &slipId, const QString &card, const QVariantMap &p)
{
    const QStringList cols = prescriptionColumns();
    const QVariantList values = prescriptionValues(p);
    QStringList sets;
    for (const QString &c : cols)
        sets << c + QStringLiteral(" = ?");
    const QString update = QStringLiteral("UPDATE VX_xsddyg SET ID = ?, kh = ?, %1 WHERE mxid = ?")
                               .arg(sets.join(QStringLiteral(", ")));
    const Rows own = ctx.db.selectPositional(
        QStringLiteral("SELECT mxid FROM VX_xsddyg WHERE ID = ?") + stock::forUpdate(ctx.db), {slipId});
    QString mxid = own.rows.isEmpty() ? QString() : text(own.rows.first().value(0));
    if (mxid.isEmpty() && !card.isEmpty()) {
        const Rows open = ctx.db.selectPositional(
            QStringLiteral("SELECT mxid FROM VX_xsddyg WHERE kh = ? AND coalesce(ID, '') = ''")
                + stock::forUpdate(ctx.db),
            {card});
        if (open.rows.size() == 1)
            mxid = text(open.rows.first().value(0));
    }
    if (!mxid.isEmpty()) {
        ctx.db.execPositional(update, QVariantList{slipId, card} + values + QVariantList{mxid});
        return;
    }
    QStringList marks;
    for (qsizetype i = 0; i < cols.size() + 4; ++i)
        marks << QStringLiteral("?");
    ctx.db.execPositional(QStringLiteral("INSERT INTO VX_xsddyg (mxid, ID, kh, ygrq, %1) VALUES (%2)")
                              .arg(cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                          QVariantList{newGuidId(), slipId, card, ctx.now.date()} + values);
}

// SP_ygzl(id, kh, usercode, mdbh, ygy, ygbz, qjrq, c1_r ... c12_l, ztj_y, ztj_j, WOTH, NRA, PRA, BCC,
// yyw, jyw)
ProcResult slipPrescription(ProcContext &ctx, const QVariantMap &p)
{
    requireRight(ctx, kMenu, kEdit);
    const QString id = textOf(p, "id");
    if (id.isEmpty() || id.size() > 32)
        throw EngineError{QStringLiteral("销售单ID无效")};
    writePrescription(ctx, id, textOf(p, "kh"), p);
    return {};
}

// ---------------------------------------------------------------------------------------------
// The save of a slip.

const char *const kPayments[] = {"sxj", "syhk", "scjk", "smtje", "swxje", "swxscje", "szfbje", "ssbje"};

struct SlipLine {
    QString mxid, ckbh, spid, spbh, ph, hbz, gysbh;
    double xtdj = 0, ydj = 0, ssj = 0, zk = 1, sl = 0, je = 0, jj = 0, jfbl = 0, zjf = 0, kjf = 0;
    int zb = 0;
    QVariant scrq, yxq;
};

QVariant dateParam(const QVariantMap &m, const char *name)
{
    const QString t = textOf(m, name);
    if (t.isEmpty())
        return {};
    const QDate d = QDate::fromString(t.left(10), Qt::ISODate);
    if (!d.isValid())
        throw EngineError{QStringLiteral("日期[%1]无效").arg(t.left(20))};
    return d;
}

// The gift points rates of the lines' products (VX_spzl.zskjf), one statement.
QHash<QString, double> giftRates(ProcContext &ctx, const QStringList &products)
{
    QHash<QString, double> out;
    if (products.isEmpty())
        return out;
    QStringList marks;
    QVariantList args;
    for (const QString &p : products) {
        marks << QStringLiteral("?");
        args << p;
    }
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT spbh, coalesce(zskjf, 0) FROM VX_spzl WHERE spbh IN (%1)").arg(marks.join(u',')), args);
    for (const QVariantList &row : r.rows)
        out.insert(text(row.value(0)), row.value(1).toDouble());
    return out;
}

// Reads the lines and checks each one the way the slip computes it: the amount is quantity x
// actual price in cents, a gift costs nothing, an actual price is above 0 and never above the
// list price. Points are the server's: zjf = rate x amount, kjf of a gift = quantity x list
// price x the product's gift rate, both cut to whole points.
QList<SlipLine> readLines(ProcContext &ctx, const QVariant &v)
{
    if (v.isValid() && !v.isNull() && v.metaType().id() != QMetaType::QVariantList)
        throw EngineError{QStringLiteral("销售明细格式无效")};
    const QVariantList rows = v.toList();
    if (rows.size() > 500)
        throw EngineError{QStringLiteral("一张销售单的商品过多")};
    QList<SlipLine> lines;
    QStringList products;
    QStringList messages;
    for (const QVariant &rv : rows) {
        if (rv.metaType().id() != QMetaType::QVariantMap)
            throw EngineError{QStringLiteral("销售明细格式无效")};
        const QVariantMap m = lowerKeys(rv);
        SlipLine l;
        l.mxid = textOf(m, "mxid");
        if (l.mxid.isEmpty())
            l.mxid = newGuidId();
        if (l.mxid.size() > 32)
            throw EngineError{QStringLiteral("明细ID无效")};
        l.ckbh = textOf(m, "ckbh").left(20);
        l.spid = textOf(m, "spid");
        l.spbh = textOf(m, "spbh");
        l.ph = textOf(m, "ph").left(30);
        l.hbz = textOf(m, "hbz").left(50);
        l.gysbh = textOf(m, "gysbh").left(30);
        l.xtdj = numberOf(m, "xtdj");
        l.ydj = numberOf(m, "ydj");
        l.ssj = numberOf(m, "ssj");
        l.zk = param(m, "zk").isValid() ? numberOf(m, "zk") : 1.0;
        l.sl = numberOf(m, "sl");
        l.je = numberOf(m, "je");
        l.jj = numberOf(m, "jj");
        l.jfbl = numberOf(m, "jfbl");
        l.zb = int(numberOf(m, "zb")) == 1 ? 1 : 0;
        l.scrq = dateParam(m, "scrq");
        l.yxq = dateParam(m, "yxq");
        const QString name = l.spid.isEmpty() ? l.spbh : l.spid;
        if (l.spid.isEmpty() || l.spid.size() > 30 || l.spbh.size() > 30)
            throw EngineError{QStringLiteral("商品编号无效：%1").arg(name.left(40))};
        if (l.sl < 0 || l.ydj < 0 || l.ssj < 0 || l.jfbl < 0)
            messages << name + QStringLiteral(":数量和价格不能为负数");
        if (l.zb == 1 && (l.ssj != 0 || l.je != 0))
            messages << name + QStringLiteral(":赠品的实售价和金额必须为0");
        if (l.zb != 1 && l.ssj <= 0)
            messages << name + QStringLiteral(":实售价不能小于等于0");
        if (l.zb != 1 && l.ssj > l.ydj + 1e-9)
            messages << name + QStringLiteral(":实售价不能大于原单价");
        if (std::fabs(l.je - cents(l.sl * l.ssj)) > kCent)
            messages << name + QStringLiteral(":金额不等于销售数×实售价");
        lines << l;
        if (!l.spbh.isEmpty() && !products.contains(l.spbh))
            products << l.spbh;
    }
    if (!messages.isEmpty())
        throw EngineError{messages.join(QLatin1Char('\r'))};
    const QHash<QString, double> gift = giftRates(ctx, products);
    for (SlipLine &l : lines) {
        l.je = cents(l.je);
        l.zjf = cut(l.jfbl * l.je);
        l.kjf = l.zb == 1 ? cut(l.sl * l.ydj * gift.value(l.spbh)) : 0.0;
    }
    return lines;
}

// The customer as this transaction holds it (row locked).
struct Customer {
    QString name, mobile, store, level;
    double ljf = 0, kyye = 0;
};

Customer lockCustomer(ProcContext &ctx, const QString &card)
{
    if (ctx.db.execPositional(QStringLiteral("UPDATE VX_gkzl SET ljf = ljf WHERE kh = ?"), {card}) == 0)
        throw EngineError{QStringLiteral("卡号不存在：") + card.left(20)};
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT xm, sj, mdbh, hykzl, coalesce(ljf, 0), coalesce(kyye, 0) FROM VX_gkzl WHERE kh = ?"),
        {card});
    const QVariantList &row = r.rows.first();
    return {text(row.value(0)), text(row.value(1)), text(row.value(2)), text(row.value(3)), row.value(4).toDouble(),
            row.value(5).toDouble()};
}

double pointsToMoneyRate(ProcContext &ctx, const QString &store)
{
    const Rows r = ctx.db.selectPositional(
        QStringLiteral("SELECT jfdh FROM V_spjfbl WHERE mdbh = ? "
                       "ORDER BY jsrq DESC NULLS LAST, ksrq DESC NULLS LAST, id LIMIT 1"),
        {store});
    return r.rows.isEmpty() ? 0.0 : r.rows.first().value(0).toDouble();
}

QDateTime slipDate(const QVariantMap &p, const QDateTime &now)
{
    const QString t = textOf(p, "rq");
    if (t.isEmpty())
        return now;
    QDateTime d = QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!d.isValid())
        d = QDateTime::fromString(t.left(19), Qt::ISODate);
    if (!d.isValid())
        d = QDate::fromString(t.left(10), Qt::ISODate).startOfDay();
    if (!d.isValid())
        throw EngineError{QStringLiteral("日期[%1]无效").arg(t.left(20))};
    return d;
}

void insertReminder(ProcContext &ctx, const QVariantList &values, bool storedValue)
{
    // A points row leaves djnb to its default (1), which the reminder sending selects on.
    ctx.db.execPositional(
        storedValue ? QStringLiteral("INSERT INTO VX_jftxjl (ID, mdbh, xsdh, kdrq, kh, sjhm, zjjf, zjf, jjf, sjf, dxnr, "
                                     "in_time, in_by, gkxm, djnb) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 2)")
                    : QStringLiteral("INSERT INTO VX_jftxjl (ID, mdbh, xsdh, kdrq, kh, sjhm, zjjf, zjf, jjf, sjf, dxnr, "
                                     "in_time, in_by, gkxm) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        values);
}

// The customer's level after the sale: the registering store's level with the highest threshold
// not above the cumulative amount. Returns the new level's name when it changed.
std::optional<QString> rederiveLevel(ProcContext &ctx, const QString &card)
{
    const Rows c = ctx.db.selectPositional(
        QStringLiteral("SELECT coalesce(ljje, 0), mdbh, coalesce(hykzl, '') FROM VX_gkzl WHERE kh = ?"), {card});
    if (c.rows.size() != 1)
        return std::nullopt;
    const Rows l = ctx.db.selectPositional(
        QStringLiteral("SELECT h.kfl, k.mc FROM VX_hykjf h LEFT JOIN V_sjzd_hyk k ON h.kfl = k.bh "
                       "WHERE h.mdbh = ? AND h.jfsj <= ? ORDER BY h.jfsj DESC, h.kfl DESC LIMIT 1"),
        {text(c.rows.first().value(1)), c.rows.first().value(0).toDouble()});
    if (l.rows.isEmpty())
        return std::nullopt;
    const QString level = text(l.rows.first().value(0));
    if (level == text(c.rows.first().value(2)))
        return std::nullopt;
    ctx.db.execPositional(QStringLiteral("UPDATE VX_gkzl SET hykzl = ? WHERE kh = ?"), {level, card});
    return text(l.rows.first().value(1));
}

// SP_XSDD_SAVE: the whole slip in one call (docs/sales.md has the request). Answers Saved 1 for
// a slip saved now, Saved 0 with Msg "此单已保存" for a slip saved before; djbh, bj and kh either
// way; sjts, the text to show, when the member's level changed.
ProcResult saveSlip(ProcContext &ctx, const QVariantMap &p)
{
    const QString store = storeOf(ctx, p);
    requireSlipRight(ctx, store);
    const QString id = textOf(p, "id");
    if (id.isEmpty() || id.size() > 32)
        throw EngineError{QStringLiteral("销售单ID无效")};
    const QString mode = textOf(p, "mode").toLower();
    if (mode != QLatin1String("post") && mode != QLatin1String("order"))
        throw EngineError{QStringLiteral("保存方式[%1]无效").arg(mode.left(10))};
    const bool post = mode == QLatin1String("post");
    const QString user = callerOf(ctx, p);

    // The claim: the first save of this ID inserts the header row; a save sent again finds it
    // (on PostgreSQL it waits for a first save still running and then finds it) and changes
    // nothing.
    if (ctx.db.execPositional(QStringLiteral("INSERT INTO VX_xsdd (ID, djnb, bj, sh, mdbh, in_by, in_time) "
                                             "VALUES (?, 1, 0, 0, ?, ?, ?) ON CONFLICT (ID) DO NOTHING"),
                              {id, store.left(20), user, ctx.now})
        == 0) {
        const Rows r = ctx.db.selectPositional(QStringLiteral("SELECT djbh, bj, kh FROM VX_xsdd WHERE ID = ?"), {id});
        ProcResult res;
        res.out.insert(QStringLiteral("Saved"), 0);
        res.out.insert(QStringLiteral("Msg"), QStringLiteral("此单已保存"));
        if (!r.rows.isEmpty()) {
            res.out.insert(QStringLiteral("djbh"), text(r.rows.first().value(0)));
            res.out.insert(QStringLiteral("bj"), r.rows.first().value(1).toInt());
            res.out.insert(QStringLiteral("kh"), text(r.rows.first().value(2)));
        }
        return res;
    }

    // What the window checked, checked again here where it counts.
    if (textOf(p, "xsr").isEmpty())
        throw EngineError{QStringLiteral("销售员为空，请检查!")};
    if (textOf(p, "nl").isEmpty())
        throw EngineError{QStringLiteral("年龄不能为空，请检查!")};
    if (post && textOf(p, "ddly").isEmpty())
        throw EngineError{QStringLiteral("订单来源不能为空，请检查!")};
    const QList<SlipLine> lines = readLines(ctx, param(p, "lines"));
    double zsl = 0, zje = 0, lineZjf = 0, lineKjf = 0;
    for (const SlipLine &l : lines) {
        zsl += l.sl;
        zje += l.je;
        lineZjf += l.zjf;
        lineKjf += l.kjf;
    }
    zje = cents(zje);
    double payments[std::size(kPayments)];
    double paid = 0;
    for (size_t i = 0; i < std::size(kPayments); ++i) {
        payments[i] = cents(numberOf(p, kPayments[i]));
        if (payments[i] < 0)
            throw EngineError{QStringLiteral("收款金额不能为负数")};
        paid += payments[i];
    }
    const double scjk = payments[2];
    const double jfdkje = cents(numberOf(p, "jfdkje"));
    if (jfdkje < 0)
        throw EngineError{QStringLiteral("积分抵扣金额不能为负数")};
    const double skje = cents(paid + jfdkje);
    if (param(p, "zje").isValid() && std::fabs(cents(numberOf(p, "zje")) - zje) > kCent)
        throw EngineError{QStringLiteral("实收总金额与商品金额合计不符，请检查!")};
    double qkje = 0;
    if (post) {
        if (std::fabs(skje - zje) > kCent)
            throw EngineError{QStringLiteral("收款金额不等于实收总金额，请检查!")};
    } else {
        qkje = cents(zje - skje);
        if (qkje < -kCent)
            throw EngineError{QStringLiteral("收款金额大于实收总金额,请检查!")};
        if (param(p, "qkje").isValid() && std::fabs(cents(numberOf(p, "qkje")) - qkje) > kCent)
            throw EngineError{QStringLiteral("欠款金额不等于实收总金额减收款金额，请检查!")};
    }

    // The card: blank gets the store's next card number.
    QString card = textOf(p, "kh");
    if (card.isEmpty())
        card = callProc(ctx, "S_GetNextNumBM",
                        {{QStringLiteral("MainDJLX"), QStringLiteral("GKZL")}, {QStringLiteral("ISZBM"), 3},
                         {QStringLiteral("ZBM"), store}})
                   .out.value(QStringLiteral("GetDQDH"))
                   .toString();
    upsertCustomer(ctx, card, p, user, store);
    const Customer customer = lockCustomer(ctx, card);

    // Points: earned by the lines (none with "package without points"), spent by gifts and by
    // the part paid with points, whose share of the amount earns nothing.
    double jjf = textOf(p, "tcwjf") == QLatin1String("1") ? 0.0 : cut(lineZjf);
    double kjf = cut(lineKjf);
    if (jfdkje > 0) {
        const double rate = pointsToMoneyRate(ctx, store);
        const double need = cut(jfdkje * rate);
        if (need > customer.ljf)
            throw EngineError{QStringLiteral("积分抵扣金额 积分:") + numberText(RoundTo(0, jfdkje * rate))
                              + QStringLiteral("大于剩余积分:") + numberText(customer.ljf)};
        if (rate == 0)
            throw EngineError{QStringLiteral("积分比例不能为零,请检查!")};
        if (zje != 0)
            jjf = jjf - jfdkje * jjf / zje;
        kjf += need;
    }
    if (param(p, "zjf").isValid() && std::fabs(numberOf(p, "zjf") - jjf) > 0.01)
        throw EngineError{QStringLiteral("本次增加积分与明细不符，请检查!")};
    if (param(p, "kjf").isValid() && std::fabs(numberOf(p, "kjf") - kjf) > 0.01)
        throw EngineError{QStringLiteral("本次减少积分与明细不符，请检查!")};
    if (cents(customer.ljf + jjf - kjf) < 0)
        throw EngineError{QStringLiteral("积份不够，不能赠送")};
    if (scjk > customer.kyye + kCent)
        throw EngineError{post ? QStringLiteral("储值卡余额不足，请检查收款类别！")
                               : QStringLiteral("储值卡余额不足，请检查收储值卡金额！")};

    writePrescription(ctx, id, card, lowerKeys(param(p, "yg")));

    QString djbh = textOf(p, "djbh");
    if (djbh.isEmpty())
        djbh = callProc(ctx, "S_GetNextNumBM", {{QStringLiteral("MainDJLX"), QStringLiteral("XS")}, {QStringLiteral("ISZBM"), 1}})
                   .out.value(QStringLiteral("GetDQDH"))
                   .toString();
    if (djbh.size() > 30)
        throw EngineError{QStringLiteral("单号过长")};
    const QDateTime rq = slipDate(p, ctx.now);
    QVariantList head{djbh, card, textOf(p, "jxrkh").left(20), rq, zsl, zje};
    for (double v : payments)
        head << v;
    head << jfdkje << skje << qkje << cents(zje - skje - qkje) << jjf << kjf
         << (textOf(p, "tcwjf") == QLatin1String("1") ? 1 : 0) << textOf(p, "xsr").left(12) << textOf(p, "bz").left(100)
         << textOf(p, "ddly").left(20) << (post ? 1 : 0) << user << ctx.now << textOf(p, "mdbz").left(6) << id;
    ctx.db.execPositional(
        QStringLiteral("UPDATE VX_xsdd SET djbh = ?, kh = ?, jxrkh = ?, rq = ?, zsl = ?, zje = ?, sxj = ?, syhk = ?, "
                       "scjk = ?, smtje = ?, swxje = ?, swxscje = ?, szfbje = ?, ssbje = ?, jfdkje = ?, skje = ?, "
                       "qkje = ?, mlje = ?, zjf = ?, kjf = ?, tcwjf = ?, xsr = ?, bz = ?, ddly = ?, bj = ?, shy = ?, "
                       "shsj = ?, mdbz = ? WHERE ID = ?"),
        head);
    for (const SlipLine &l : lines)
        ctx.db.execPositional(
            QStringLiteral("INSERT INTO VX_xsddmx (mxid, ID, ckbh, spid, spbh, xtdj, ydj, ssj, zk, sl, je, jj, zb, jfbl, "
                           "ph, scrq, yxq, hbz, gysbh, xsr, ygs, jgs, spsl, zjf, kjf) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?, ?)"),
            {l.mxid, id, l.ckbh, l.spid, l.spbh, l.xtdj, l.ydj, l.ssj, l.zk, l.sl, l.je, l.jj, l.zb, l.jfbl, l.ph,
             l.scrq, l.yxq, l.hbz, l.gysbh, l.zjf, l.kjf});

    // Reminder rows, with the balances this transaction holds locked.
    const QString day = rq.toString(QStringLiteral("yyyy-MM-dd"));
    if (jjf > 0 || kjf > 0) {
        const double after = cut(jjf + customer.ljf - kjf);
        const QString msg = QStringLiteral("尊敬的") + customer.name + QStringLiteral(",您共有")
            + numberText(customer.ljf) + QStringLiteral("积分,本次使用") + numberText(kjf) + QStringLiteral("积分,本次增加")
            + numberText(jjf) + QStringLiteral("积分;剩余") + numberText(after) + QStringLiteral("积分;开单时间") + day;
        insertReminder(ctx,
                       {newGuidId(), store, djbh, rq, card, customer.mobile, customer.ljf, jjf, kjf, after, msg,
                        ctx.now, user, customer.name},
                       false);
    }
    if (scjk > 0) {
        const double after = cents(customer.kyye - scjk);
        const QString msg = QStringLiteral("尊敬的") + customer.name + QStringLiteral(",您储值卡共有")
            + numberText(customer.kyye) + QStringLiteral("元,本次使用") + numberText(scjk) + QStringLiteral("元,;剩余")
            + numberText(after) + QStringLiteral("元;开单时间") + day;
        insertReminder(ctx,
                       {newGuidId(), store, djbh, rq, card, customer.mobile, customer.kyye, 0.0, scjk, after, msg,
                        ctx.now, user, customer.name},
                       true);
    }

    // Balances move relatively; the guards keep stored value and points from going below 0
    // even if something changed them since they were read.
    if (ctx.db.execPositional(
            QStringLiteral("UPDATE VX_gkzl SET ljf = round(coalesce(ljf, 0) + ? - ?, 2), "
                           "kyjf = round(coalesce(kyjf, 0) + ?, 2), yyjf = round(coalesce(yyjf, 0) + ?, 2), "
                           "kyye = round(coalesce(kyye, 0) - ?, 2), ljcs = coalesce(ljcs, 0) + 1, "
                           "ljje = round(coalesce(ljje, 0) + ?, 2) "
                           "WHERE kh = ? AND coalesce(kyye, 0) - ? >= -0.005 AND coalesce(ljf, 0) + ? - ? >= -0.005"),
            {jjf, kjf, jjf, kjf, scjk, zje, card, scjk, jjf, kjf})
        != 1)
        throw EngineError{QStringLiteral("储值卡余额或积分不足，请检查!")};

    // The stock: the booking core, as for every document (sets sh, refuses a second booking).
    callProc(ctx, "SP_SPZL_kcsl", {{QStringLiteral("id"), id}, {QStringLiteral("lx"), 0}});

    ProcResult res;
    res.out.insert(QStringLiteral("Saved"), 1);
    res.out.insert(QStringLiteral("Msg"), QStringLiteral("保存成功"));
    res.out.insert(QStringLiteral("djbh"), djbh);
    res.out.insert(QStringLiteral("bj"), post ? 1 : 0);
    res.out.insert(QStringLiteral("kh"), card);
    res.out.insert(QStringLiteral("zjf"), jjf);
    res.out.insert(QStringLiteral("kjf"), kjf);
    if (const std::optional<QString> level = rederiveLevel(ctx, card)) {
        res.out.insert(QStringLiteral("hykm"), *level);
        res.out.insert(QStringLiteral("sjts"), QStringLiteral("卡号：'") + card + QStringLiteral("'已升级为[") + *level
                                                   + QStringLiteral("],请尽快更换新卡!"));
    }
    return res;
}

} // namespace

void registerSalesProcedures(ProcedureRegistry &r)
{
    r.add(QStringLiteral("SP_GKZL"), {customerUpsert, true});
    r.add(QStringLiteral("SP_ygzl"), {slipPrescription, true});
    r.add(QStringLiteral("SP_XSDD_SAVE"), {saveSlip, true});
}

} // namespace vx::server
