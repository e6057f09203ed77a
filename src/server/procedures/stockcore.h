#pragma once
// The booking core: the one place where stock rows (VX_kczl) and the stock ledger (VX_kcls)
// are written. Every document that moves goods reaches it through a reader that turns the
// document's lines into moves (procedures/stock.cpp: SP_SPZL_kcsl for every document kind; the
// product conversion's SP_SPZH_SH builds an Out move of kind 9 and an In move of kind 10 that
// carries the Out's cost). docs/stock.md states the rules.
//
// A booking runs inside the caller's unit of work:
//
//   lock the document's header row (SELECT ... FROM header WHERE id = ? + forUpdate())
//   check rights, then requireNotBooked(ctx, id, kinds)   -- "此单已审核" when it has ledger rows
//   read the lines into a Booking, set the document's flag
//   apply(ctx, booking)                                     -- stock rows last
//
// apply() takes the stock rows it touches in one fixed order (warehouse, item, batch), each
// created when missing and locked by the same statement, computes quantities and costs in
// memory, writes every quantity as a relative update (sl = sl + delta) on rows it holds locked,
// and appends the ledger rows. Anything it refuses is refused before it writes.

#include "server/procedures/registry.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vx::server::stock {

enum class Side {
    Out,     // goods leave the warehouse: the row's cost is unchanged
    In,      // goods enter: moving-average cost
    Count,   // stocktake: the row's quantity becomes the counted quantity
};

struct Move {
    QString mxid;   // the document line (with djlx, the ledger row's key)
    int djlx = 0;   // ledger kind 1..10
    QString ckbh, spid, ph;
    Side side = Side::Out;
    double qty = 0;     // Out/In: quantity moved (>= 0); Count: the counted quantity (>= 0)
    double price = 0;   // the document's unit price, kept in the ledger (>= 0)

    // In: the unit cost the goods come in at. Unset: the row's own cost (a receipt that leaves
    // the cost as it is while the row holds stock).
    std::optional<double> inCost;
    // In: take the unit cost the goods left with in that Out move of the same booking (index
    // into Booking::moves; it must come earlier). A transfer and a conversion carry their cost.
    int carryFrom = -1;
    // Count: the unit cost of a gain when the row holds no stock (the line's cost price).
    double countCost = 0;
    // In: batch dates for a batch row that has none yet. A carried In takes the Out row's dates.
    QDate scrq, yxq;
};

struct Booking {
    QString id;       // document id
    QString djbh;     // document number
    QDateTime rq;     // document date
    QList<Move> moves;
};

// Ledger kinds of a booking kind of SP_SPZL_kcsl (0 sale, 1 sales return, 3 loss, 4 transfer,
// 5 stocktake, 6 stock-in, 7 purchase return) and of the conversion (kConversion); empty for
// any other number.
constexpr int kConversion = 100;
QList<int> ledgerKinds(int bookingKind);

// Appends " FOR UPDATE" on PostgreSQL (SQLite's writers hold the whole database already).
QString forUpdate(Db &db);

// Throws "此单已审核" when the document has ledger rows of one of these kinds.
void requireNotBooked(ProcContext &ctx, const QString &docId, const QList<int> &kinds);

// Books the moves. Throws EngineError before writing anything when a move is refused (no item,
// unknown item or warehouse, negative quantity or price, a carry that points nowhere).
void apply(ProcContext &ctx, const Booking &booking);

// Cost rounding of the core: four decimals.
double roundCost(double v);

} // namespace vx::server::stock
