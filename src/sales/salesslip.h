#pragma once
// The sales slip without widgets: the header boxes, the lines with their rules (prices,
// discounts, gifts, points), the totals the slip shows, the checks of 过账(Z) and 订单(D) with
// the texts the window shows, and the request of the one server call that saves the slip
// (SP_XSDD_SAVE, procedures/sales.cpp). docs/sales.md.
//
//   SalesSlip slip(NewGuidId());
//   int row = slip.addLine(line);          // rule 1 defaults, then the picker's values
//   slip.setActualPrice(row, 169.15);      // rules 3 and 5
//   const Check c = slip.checkPost();      // c.error: show and stop; c.question: ask first
//   const SaveAnswer a = saveSlip(conn, slip, SaveMode::Post);

#include "data/connection.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace vx::sales {

// One line of RFxsmx: the table's columns and what the window shows beside them.
struct SlipLine {
    QString mxid, ckbh, spid, spbh, ph, hbz, gysbh;
    double xtdj = 0, ydj = 0, ssj = 0, zk = 1, sl = 0, je = 0, jj = 0, jfbl = 0;
    bool gift = false;   // zb = 1
    QDate scrq, yxq;
    // Shown only: name, category name, unit, stock at picking, gift points per unit of list price.
    QString spmc, flbhm, dw;
    double kcsl = 0, zskjf = 0;
    // Computed when the line is stored (rule 5).
    double zjf = 0, kjf = 0;
};

// The eight payment boxes, in the order of the slip.
struct Payments {
    double sxj = 0, syhk = 0, scjk = 0, smtje = 0, swxje = 0, szfbje = 0, swxscje = 0, ssbje = 0;
    double sum() const { return sxj + syhk + scjk + smtje + swxje + szfbje + swxscje + ssbje; }
};

// The member block as typed (texts, as the boxes hold them) and the balances shown.
struct Member {
    QString kh, xb, xm, sj, dh, nl, srm, srd, sfzh, dz, zy, jxrkh;
    double ljjf = 0;    // 积分 box: points available
    double czkje = 0;   // 储值卡金额 box: stored value available
};

// What a check found: an error stops the action (show it); a question asks first (no stops).
struct Check {
    QString error;
    QString question;
    double jjf = 0, kjf = 0;   // points earned and spent by the slip, after the deduction
    bool ok() const { return error.isEmpty(); }
};

enum class SaveMode { Post, Order };

class SalesSlip {
public:
    explicit SalesSlip(const QString &id = QString());

    QString id() const { return m_id; }
    QString djbh;           // number shown (from 新建); blank lets the server number the slip
    QString store, shift;   // login store, shift group (mdbz)
    QDateTime rq;
    QString xsr, bz, ddly = QStringLiteral("线下订单");
    bool packageWithoutPoints = false;   // 套餐无积分
    Member member;
    QMap<QString, QString> prescription;   // ygy, ygbz, qjrq, c1_r .. c12_l, ztj_y, ztj_j, WOTH, NRA, ...
    Payments payments;
    double jfdkje = 0;    // 积分抵扣金额
    double qkje = 0;      // 欠款金额 (an order's balance, written by the receipt window)
    double pointsRate = 0;   // jfdh of the store's latest points rule (PointsRules::pointsToMoneyRate)
    bool gsp = false;        // isgsp: the batch check of contact lenses runs first
    QDate businessDate;
    // Batch stock of a line (warehouse, item, batch); unset: batch stock is not checked.
    std::function<double(const SlipLine &)> batchStock;

    // Lines and their rules.
    const QList<SlipLine> &lines() const { return m_lines; }
    int addLine(SlipLine line);                     // rule 1, then stored (rule 5)
    void removeLine(int row);
    void setListPrice(int row, double ydj);         // rule 2
    void setActualPrice(int row, double ssj);       // rule 3
    void setQuantity(int row, double sl);
    void setGift(int row, bool gift);               // rule 4
    void storeLine(int row);                        // rule 5
    static void storeLine(SlipLine &line);

    // "单个商品折扣录入": the input box's text; an error text, empty when applied.
    QString applyDiscount(int row, const QString &input);
    // "按成交金额分配平均折扣": the default shown in the input box, and the distribution.
    double averageDiscountBase() const;
    QString applyAverageDiscount(const QString &input);

    // Rule 6: 本次增加积分, 本次减少积分, 实收总金额.
    double pointsEarned() const;
    double pointsSpent() const;
    double totalAmount() const;
    double totalQuantity() const;

    // The line check (batch check with gsp, then prices); empty when the lines pass.
    QString lineCheck() const;
    // The points deduction on the totals: adjusts jjf/kjf, or an error text.
    QString applyDeduction(double &jjf, double &kjf) const;
    Check checkPost() const;
    Check checkOrder() const;
    // The amount the receipt window takes for an order: 实收总金额 − 积分抵扣金额.
    double orderDue() const { return totalAmount() - jfdkje; }

    // Two amounts as the post compares them: equal when equal in cents.
    static bool sameInCents(double a, double b);

    // The parameters of SP_XSDD_SAVE.
    QVariantMap request(SaveMode mode) const;

private:
    Check checkCommon(bool post) const;
    QString m_id;
    QList<SlipLine> m_lines;
};

// What the server answered.
struct SaveAnswer {
    bool saved = false;       // false: the slip had been saved before (a save sent again)
    QString message;          // "保存成功" or "此单已保存"
    QString djbh, kh;
    bool posted = false;
    QString levelNotice;      // "卡号：...已升级为[...],请尽快更换新卡!" when the level changed
};

// Sends the slip in one call; throws DataError with the server's refusal.
SaveAnswer saveSlip(Connection &connection, const SalesSlip &slip, SaveMode mode);

// Numbers in the slip's message texts: no trailing zeros ("200", "99.5").
QString numberText(double v);

} // namespace vx::sales
