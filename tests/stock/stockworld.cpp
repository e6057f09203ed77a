/*
 * Extends the shared pricing test world with warehouses, stock clerks, their store links and menu
 * rights, and two lens models, seeded once per backend, then builds stock documents for tests and
 * reads their results back. saveStatements gives a document fresh ids and turns it into header and
 * line insert statements chosen by its kind; save, saveAndBook and book apply those statements,
 * with or without the SP_SPZL_kcsl booking call, as one unit on a client connection. stockRow,
 * ledgerQty, stockMismatch, ledgerRows and approvedFlag query the world directly to compare
 * VX_kczl stock, VX_kcls ledger sums and header flags with what a test expects. Seeding state and
 * the fresh-lens counter live in two file-level maps keyed by backend name.
 */
#include "stockworld.h"

#include "data/dataerror.h"
#include "server/password.h"

#include <QSet>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace stocktest {

namespace {

QString newId()
{
    // Id128 yields the 32 hex digits with no braces or hyphens, uppercased here.
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

// Backends whose pricing world already has the stock seed, so world() seeds each backend only
// once.
QSet<QString> g_seeded;
// Per backend, how many fresh lens items have been handed out; it drives the sphere and cylinder
// of the next one.
QHash<QString, int> g_lensCounter;

void seed(World &w)
{
    for (const auto &[ckbh, mdbh, ckmc] : {std::tuple{u"W01"_s, u"MD001"_s, u"总店仓"_s},
                                          std::tuple{u"W02"_s, u"MD001"_s, u"总店二仓"_s},
                                          std::tuple{u"W03"_s, u"MD002"_s, u"分店仓"_s},
                                          std::tuple{u"W09"_s, u"MD009"_s, u"外店仓"_s}})
        w.exec(u"INSERT INTO VX_ckzl (id, mdbh, ckbh, ckmc, ty) VALUES (?, ?, ?, ?, 'N')"_s,
               {newId(), mdbh, ckbh, ckmc});
    const QString hash = vx::server::HashPassword(pricetest::kPassword);
    for (const QString &u : {u"K1"_s, u"K2"_s, u"K3"_s}) {
        w.exec(u"INSERT INTO VX_xtyh (id, yhbh, yhmc, yhmm, ty) VALUES (?, ?, ?, ?, 'N')"_s,
               {newId(), u, u"库管"_s + u, hash});
        // K1 and K2 are linked to MD001 and MD002, K3 only to MD001.
        for (const QString &store : {u"MD001"_s, u"MD002"_s})
            if (u != u"K3"_s || store == u"MD001"_s)
                w.exec(u"INSERT INTO VX_xtmd (id, yhbh, mdbh, cx, bj) VALUES (?, ?, ?, 'Y', 'Y')"_s,
                       {newId(), u, store});
    }
    // code, cx, xz, bj, sh
    struct Right { const char16_t *code, *cx, *xz, *bj, *sh; };
    const Right rights[] = {
        {u"301", u"Y", u"Y", u"Y", u"N"}, {u"303", u"Y", u"Y", u"N", u"N"}, {u"417", u"Y", u"Y", u"Y", u"Y"},
        {u"418", u"Y", u"N", u"Y", u"Y"}, {u"420", u"Y", u"Y", u"Y", u"Y"}, {u"421", u"Y", u"N", u"N", u"Y"},
        {u"406", u"Y", u"Y", u"N", u"N"}, {u"407", u"Y", u"Y", u"Y", u"N"}, {u"203", u"Y", u"Y", u"Y", u"Y"},
        {u"204", u"Y", u"N", u"Y", u"Y"}, {u"206", u"Y", u"Y", u"Y", u"Y"}, {u"207", u"Y", u"N", u"Y", u"Y"},
        {u"401", u"Y", u"N", u"N", u"N"},
    };
    // Each right is written for both K1 and K2; only K2's rows get glmd 'Y'.
    for (const Right &r : rights)
        for (const QString &u : {u"K1"_s, u"K2"_s})
            w.exec(u"INSERT INTO VX_xtqx (id, yhbh, cdbh, cx, xz, bj, sh, glmd) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                   {newId(), u, QString::fromUtf16(r.code), QString::fromUtf16(r.cx), QString::fromUtf16(r.xz),
                    QString::fromUtf16(r.bj), QString::fromUtf16(r.sh), u == u"K2"_s ? u"Y"_s : u"N"_s});
    // K3 gets the single right 401 with only cx set; the other columns are left to the table.
    w.exec(u"INSERT INTO VX_xtqx (id, yhbh, cdbh, cx) VALUES (?, 'K3', '401', 'Y')"_s, {newId()});
    // Two lens models of their own for the power matrix.
    for (const auto &[spbh, pm] : {std::pair{u"A30001"_s, u"星趣控"_s}, std::pair{u"A30002"_s, u"新乐学"_s}})
        w.exec(u"INSERT INTO VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, pmjm, dw, zsl, jp, dxjg, ty) "
               "VALUES (?, 'MD001', '13100', 'G01', ?, '依视路', ?, 'XQK', '片', 1.6, 'N', 'Y', 'N')"_s,
               {newId(), spbh, pm});
}

} // namespace

QStringList backendNames()
{
    return pricetest::backendNames();
}

World &world(const QString &backend)
{
    World &w = pricetest::world(backend);
    if (!g_seeded.contains(backend)) {
        seed(w);
        g_seeded.insert(backend);
    }
    return w;
}

QString lensItem(World &w, const QString &spbh, const QString &qj, const QString &zj, const QString &addition)
{
    // For example "A30001" + "-1.00" + "-0.50" gives "A30001-1.00-0.50", and addition "2.00R"
    // makes it "A30001-1.00-0.50+2.00R".
    QString spid = spbh + qj + zj;
    if (!addition.isEmpty())
        spid += u'+' + addition;
    // A conflicting insert is skipped, so asking again for the same power returns the same spid;
    // xjg takes the first four characters of the addition ("2.00"), and jzy is 左 when the code
    // ends in L, else 右.
    w.exec(u"INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, xjg, xj, jzy) "
           "VALUES (?, ?, ?, '13100', 0, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"_s,
           {newId(), spid, spbh, qj, zj, addition.isEmpty() ? QVariant() : QVariant(addition.left(4)),
            addition.isEmpty() ? QVariant() : QVariant(addition),
            addition.isEmpty() ? QVariant() : QVariant(addition.endsWith(u'L') ? u"左"_s : u"右"_s)});
    return spid;
}

QString freshLens(World &w, double cbjg, double lsjg)
{
    // Walks the "-/-" quadrant of A10001: 121 spheres x 25 cylinders.
    const int n = g_lensCounter[w.backend()]++;
    // Sphere runs 1..120 and cylinder 0..24; for n = 121 sphere is 2 and cylinder 1, giving
    // "A10001-0.50-0.25".
    const int sphere = 1 + n % 120, cylinder = (n / 120) % 25;
    // Two decimals, so sphere 3 gives "-0.75" and cylinder 0 gives "-0.00".
    const QString qj = u"-"_s + QString::number(sphere * 0.25, 'f', 2);
    const QString zj = u"-"_s + QString::number(cylinder * 0.25, 'f', 2);
    const QString spid = u"A10001"_s + qj + zj;
    // The list price lsjg also fills yjg.
    w.exec(u"INSERT INTO VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, cbjg, lsjg, yjg) "
           "VALUES (?, ?, 'A10001', '13100', 0, ?, ?, ?, ?, ?)"_s,
           {newId(), spid, qj, zj, cbjg, lsjg, lsjg});
    return spid;
}

namespace {

vx::FollowUp st(const QString &sql, const QVariantMap &p)
{
    return vx::FollowUp::statement(sql, p);
}

QVariant dateOrNull(const QDate &d)
{
    // An invalid (default) date is bound as a null parameter.
    return d.isValid() ? QVariant(d) : QVariant();
}

} // namespace

// Each call replaces id, djbh and every line's mxid, so calling it twice on one Doc makes a second
// document; djbh is "T" plus the first 12 characters of the id.
QList<vx::FollowUp> saveStatements(Doc &doc)
{
    doc.id = newId();
    doc.djbh = u"T"_s + doc.id.left(12);
    QList<vx::FollowUp> out;
    const QVariantMap head{{u"id"_s, doc.id}, {u"djbh"_s, doc.djbh}, {u"mdbh"_s, doc.mdbh},
                           {u"ckbh"_s, doc.ckbh}, {u"rcbh"_s, doc.rcbh}, {u"rq"_s, QDate(2024, 5, 20)}};
    switch (doc.kind) {
    case 0:
    case 1: {
        // A return is saved already marked approved, as the return window does.
        QVariantMap h = head;
        // djnb 1 marks a sale, 2 a sales return.
        h.insert(u"djnb"_s, doc.kind == 0 ? 1 : 2);
        h.insert(u"ydbh"_s, doc.ydbh);
        h.insert(u"sh"_s, doc.kind == 1 ? 1 : 0);
        out << st(u"INSERT INTO VX_xsdd (ID, djbh, mdbh, rq, djnb, ydbh, sh) VALUES (:id, :djbh, :mdbh, :rq, :djnb, "
                  ":ydbh, :sh)"_s,
                  h);
        break;
    }
    case 3:
        out << st(u"INSERT INTO VX_bsd (ID, djbh, mdbh, ckbh, rq, sh, ywy, bz) VALUES (:id, :djbh, :mdbh, :ckbh, :rq, "
                  "0, 'K1', '破损')"_s, head);
        break;
    case 4:
        // For a transfer the document's ckbh is the out-warehouse ccbh and rcbh the in-warehouse.
        out << st(u"INSERT INTO vx_DBD (ID, djbh, djnb, mdbh, ccbh, rcbh, rq, sh) VALUES (:id, :djbh, 1, :mdbh, :ckbh, "
                  ":rcbh, :rq, 0)"_s, head);
        break;
    case 5:
        out << st(u"INSERT INTO VX_pdd (ID, djbh, djnb, mdbh, ckbh, rq, sh, bj) VALUES (:id, :djbh, 1, :mdbh, :ckbh, "
                  ":rq, 0, 0)"_s, head);
        break;
    default: {
        QVariantMap h = head;
        // A nonzero purchaseDjnb wins; otherwise kind 6 gives 2 and every other kind 3, so kind 7
        // with purchaseDjnb 0 gets 3.
        h.insert(u"djnb"_s, doc.purchaseDjnb ? doc.purchaseDjnb : (doc.kind == 6 ? 2 : 3));
        out << st(u"INSERT INTO VX_cgdhd (id, djbh, djnb, mdbh, ckbh, rq, sh, bj) VALUES (:id, :djbh, :djnb, :mdbh, "
                  ":ckbh, :rq, 0, 0)"_s, h);
    }
    }
    for (Line &l : doc.lines) {
        l.mxid = newId();
        // je is qty times price (3 at 12.5 gives 37.5); an empty line ckbh falls back to the
        // document's.
        QVariantMap p{{u"mxid"_s, l.mxid}, {u"id"_s, doc.id}, {u"spid"_s, l.spid}, {u"ph"_s, l.ph},
                      {u"sl"_s, l.qty}, {u"dj"_s, l.price}, {u"mdbh"_s, doc.mdbh},
                      {u"ckbh"_s, l.ckbh.isEmpty() ? doc.ckbh : l.ckbh}, {u"rcbh"_s, doc.rcbh},
                      {u"je"_s, l.qty * l.price}, {u"zb"_s, l.zb}, {u"scrq"_s, dateOrNull(l.scrq)}, {u"yxq"_s, dateOrNull(l.yxq)}};
        switch (doc.kind) {
        case 0:
        case 1:
            // The price dj is bound to both ssj and ydj.
            out << st(u"INSERT INTO VX_xsddmx (mxid, ID, ckbh, spid, ph, sl, ssj, ydj, je, scrq, yxq) VALUES (:mxid, "
                      ":id, :ckbh, :spid, :ph, :sl, :dj, :dj, :je, :scrq, :yxq)"_s, p);
            break;
        case 3:
            out << st(u"INSERT INTO VX_bsdmx (mxid, ID, mdbh, ckbh, spid, ph, sl, cbdj) VALUES (:mxid, :id, :mdbh, "
                      ":ckbh, :spid, :ph, :sl, :dj)"_s, p);
            break;
        case 4:
            out << st(u"INSERT INTO vx_DBdmx (mxid, ID, mdbh, ccbh, rcbh, spid, ph, sl, cbdj) VALUES (:mxid, :id, "
                      ":mdbh, :ckbh, :rcbh, :spid, :ph, :sl, :dj)"_s, p);
            break;
        case 5:
            out << st(u"INSERT INTO VX_pddmx (mxid, ID, SPID, ckbh, mdbh, ph, pdsl, cbdj) VALUES (:mxid, :id, :spid, "
                      ":ckbh, :mdbh, :ph, :sl, :dj)"_s, p);
            break;
        default:
            // The quantity fills both the ordered ddsl and the received rksl.
            out << st(u"INSERT INTO VX_cgdhdmx (mxID, ID, spid, zb, ph, scrq, yxq, ddsl, rksl, dj) VALUES (:mxid, "
                      ":id, :spid, :zb, :ph, :scrq, :yxq, :sl, :sl, :dj)"_s, p);
        }
    }
    return out;
}

vx::FollowUp bookCall(const Doc &doc)
{
    // The booking procedure gets the document id and its kind as lx.
    return vx::FollowUp::call(u"SP_SPZL_kcsl"_s, {{u"id"_s, doc.id}, {u"lx"_s, doc.kind}});
}

void save(vx::Connection &c, Doc &doc)
{
    // Only the document's statements, no booking call, so a DataError reaches the caller.
    c.apply({}, saveStatements(doc));
}

QString saveAndBook(vx::Connection &c, Doc &doc)
{
    // Save and booking travel in one unit; a refusal comes back as the DataError's message, an
    // empty string on success.
    QList<vx::FollowUp> all = saveStatements(doc);
    all << bookCall(doc);
    try {
        c.apply({}, all);
        return {};
    } catch (const vx::DataError &e) {
        return e.message();
    }
}

QString book(vx::Connection &c, const Doc &doc, const QList<vx::FollowUp> &after)
{
    try {
        // The booking call goes first and the extra follow-ups run after it in the same unit.
        c.apply({}, QList<vx::FollowUp>{bookCall(doc)} + after);
        return {};
    } catch (const vx::DataError &e) {
        return e.message();
    }
}

StockRow stockRow(World &w, const QString &ckbh, const QString &spid, const QString &ph)
{
    const QList<QVariantList> r =
        w.rows(u"SELECT sl, cbj FROM VX_kczl WHERE ckbh = ? AND spid = ? AND ph = ?"_s, {ckbh, spid, ph.isNull() ? u""_s : ph});
    if (r.isEmpty())
        return {};
    return {true, r.first().value(0).toDouble(), r.first().value(1).toDouble()};
}

double ledgerQty(World &w, const QString &ckbh, const QString &spid, const QString &ph)
{
    // coalesce yields 0 when the row has no ledger entries.
    return w.scalar(u"SELECT coalesce(sum(rksl - cksl), 0) FROM VX_kcls WHERE ckbh = ? AND spid = ? AND ph = ?"_s,
                    {ckbh, spid, ph.isNull() ? u""_s : ph})
        .toDouble();
}

QString stockMismatch(World &w, const QStringList &warehouses, const QStringList &items, const Totals &expected)
{
    for (const QString &ckbh : warehouses)
        for (const QString &item : items) {
            // A warehouse and item missing from expected count as 0, so an untouched pair must
            // have no stock and no ledger movement.
            const double want = expected.value(ckbh + u"\n"_s + item);
            const StockRow r = stockRow(w, ckbh, item);
            const double ledger = ledgerQty(w, ckbh, item);
            // Quantities are compared within 1e-6; an absent stock row counts as quantity 0.
            if (qAbs(r.sl - want) > 1e-6 || qAbs(ledger - want) > 1e-6 || r.cbj < 0)
                return u"%1 %2: stock %3, ledger %4, expected %5, cost %6"_s.arg(ckbh, item).arg(r.sl).arg(ledger)
                    .arg(want).arg(r.cbj);
        }
    return {};
}

int ledgerRows(World &w, const QString &docId)
{
    // Counts every ledger row carrying the document's id, over all items and warehouses.
    return w.scalar(u"SELECT count(*) FROM VX_kcls WHERE id = ?"_s, {docId}).toInt();
}

int approvedFlag(World &w, const Doc &doc)
{
    // Same kind-to-header mapping as saveStatements: kinds 0 and 1 sales, 3 loss, 4 transfer, 5
    // stocktake, the rest purchase.
    const char16_t *table = doc.kind <= 1 ? u"VX_xsdd" : doc.kind == 3 ? u"VX_bsd" : doc.kind == 4 ? u"vx_DBD"
        : doc.kind == 5 ? u"VX_pdd" : u"VX_cgdhd";
    const QVariant v = w.scalar(u"SELECT sh FROM %1 WHERE id = ?"_s.arg(QString::fromUtf16(table)), {doc.id});
    // -1 when the query yields null, which tells a missing or unflagged header apart from 0.
    return v.isNull() ? -1 : v.toInt();
}

} // namespace stocktest
