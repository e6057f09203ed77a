#pragma once
// The stock tests' world: the pricing world (stores MD001 总店, MD002 分店, MD009 外店, its users
// and catalogue) plus warehouses, stock clerks and items, and documents written into the real
// document tables through a client's unit of work, as the document windows save them.
//
// Warehouses: W01 总店仓 and W02 总店二仓 of MD001, W03 分店仓 of MD002, W09 外店仓 of MD009.
// Users (password pricetest::kPassword):
//   K1  every booking right (301 修改, 303 新建, 417/418, 420/421, 203/204, 206/207 审核 and
//       查询, 406/407 新建, 401 查询); stores MD001, MD002
//   K2  the same with 查本门店 on every code; stores MD001, MD002
//   K3  401 查询 only; store MD001
// Items: lens items are made fresh per test (freshLens), so each test has its own stock rows;
// E10001 (frame) is an item without a company row (a product sold as itself). A30001 and A30002
// are lens models of the power matrix tests.

#include "../pricing/pricingworld.h"

#include "data/connection.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

namespace stocktest {

using pricetest::World;

World &world(const QString &backend);   // the pricing world with the stock seed added once
QStringList backendNames();

// The item of a lens product and power (created when missing): "A30001-1.00-0.50", with an
// addition code "A30001-1.00-0.50+2.00R".
QString lensItem(World &w, const QString &spbh, const QString &qj, const QString &zj, const QString &addition = {});

// A lens item of A10001 with its company row (cost cbjg, price lsjg), never used before in
// this world.
QString freshLens(World &w, double cbjg = 0, double lsjg = 0);

struct Line {
    QString spid;
    double qty = 0;
    double price = 0;
    QString ph;
    int zb = 0;              // purchase lines: gift
    QDate scrq, yxq;         // sales and purchase lines: batch dates
    QString ckbh;            // sales lines: the line's warehouse (else the document's)
    QString mxid;            // filled by save()
};

// kind: the booking kind (0 sale, 1 sales return, 3 loss, 4 transfer, 5 stocktake, 6 stock-in,
// 7 purchase return; 1 of the purchase tables' djnb: an order, with orderKind).
struct Doc {
    int kind = 6;
    QString ckbh = QStringLiteral("W01");   // transfer: the out-warehouse
    QString rcbh;                           // transfer: the in-warehouse
    QString mdbh = QStringLiteral("MD001");
    QString ydbh;                           // sales return: the sale's number
    int purchaseDjnb = 0;                   // purchase tables: another djnb than the kind's
    QList<Line> lines;
    QString id, djbh;                       // filled by save()
};

// The header and line statements of a document (gives it an id, number and line ids).
QList<vx::FollowUp> saveStatements(Doc &doc);
vx::FollowUp bookCall(const Doc &doc);

// Saves the document in one unit (a draft: nothing booked).
void save(vx::Connection &c, Doc &doc);
// Saves and books in one unit; the server's error text, empty on success.
QString saveAndBook(vx::Connection &c, Doc &doc);
// Books a saved document, with follow-ups after the booking in the same unit; the error text.
QString book(vx::Connection &c, const Doc &doc, const QList<vx::FollowUp> &after = {});

// A stock row: quantity and cost; exists false when the row is absent.
struct StockRow {
    bool exists = false;
    double sl = 0, cbj = 0;
};
StockRow stockRow(World &w, const QString &ckbh, const QString &spid, const QString &ph = {});
// The quantity the ledger holds for a row (sum of in minus out).
double ledgerQty(World &w, const QString &ckbh, const QString &spid, const QString &ph = {});
int ledgerRows(World &w, const QString &docId);
// Quantities per warehouse and item, keyed ckbh + "\n" + spid.
using Totals = QHash<QString, double>;
// The first stock row of these warehouses and items whose quantity is not the expected one,
// whose ledger rows do not sum to it, or whose cost is negative; empty when every row agrees.
QString stockMismatch(World &w, const QStringList &warehouses, const QStringList &items, const Totals &expected);
int approvedFlag(World &w, const Doc &doc);

} // namespace stocktest
