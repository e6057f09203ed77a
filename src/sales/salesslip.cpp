/*
 * Keeps a sales slip's lines consistent as they are edited and turns the slip into its save
 * request. Each setter updates one line's discount (zk) and amount (je) from its prices and
 * quantity. storeLine then applies the gift and price-ceiling rules and the line's earned and
 * spent points, so a caller that changes a line calls it after the setters. The totals sum the
 * lines, checkCommon runs the shared checks before checkPost or checkOrder adds its own, and
 * request carries the passed check's points to saveSlip.
 */
#include "sales/salesslip.h"

#include "app/routines.h"

#include <cmath>

namespace vx::sales {

namespace {

// Rounding for points (line points, their sums and the deduction's points), kept apart from the
// 2-decimal rounding of money.
double cut(double v)
{
    return RoundTo(-1, v);
}

QString dateText(const QDate &d)
{
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

// Pads a one-character month or day: "3" becomes "03"; longer or empty text is unchanged.
QString twoDigits(const QString &t)
{
    return t.size() == 1 ? QStringLiteral("0") + t : t;
}

} // namespace

// Rounds to 4 decimals, prints 4 places, then strips trailing zeros and a bare point: 99.5 gives
// "99.5000", then "99.5"; 200 gives "200.0000", "200.", then "200".
QString numberText(double v)
{
    if (v == 0)
        return QStringLiteral("0");
    QString t = QString::number(RoundTo(4, v), 'f', 4);
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t;
}

SalesSlip::SalesSlip(const QString &id) : m_id(id.isEmpty() ? NewGuidId() : id)
{
}

// Fills defaults before storing: a missing detail id gets a GUID and a zero discount becomes 1.
// Returns the new row's index, which the setters take.
int SalesSlip::addLine(SlipLine line)
{
    if (line.mxid.isEmpty())
        line.mxid = NewGuidId();
    if (line.zk == 0)
        line.zk = 1;
    // A price picked without an actual price sells at the list price (rule 2).
    if (line.ssj == 0 && !line.gift)
        line.ssj = line.ydj;
    storeLine(line);
    m_lines << line;
    return int(m_lines.size()) - 1;
}

// An out-of-range row is ignored here; the setters below expect a valid row.
void SalesSlip::removeLine(int row)
{
    if (row >= 0 && row < m_lines.size())
        m_lines.removeAt(row);
}

// A line still without an actual price follows its new list price, recomputing zk and je; a priced
// line keeps its price.
void SalesSlip::setListPrice(int row, double ydj)
{
    SlipLine &l = m_lines[row];
    l.ydj = ydj;
    if (l.ssj == 0)
        setActualPrice(row, ydj);
}

// With ydj 200 and ssj 169.15, zk is 0.84575 rounded to 0.85 and je is sl × 169.15. Without a list
// price zk stays as it was; the ceiling is applied only by storeLine.
void SalesSlip::setActualPrice(int row, double ssj)
{
    SlipLine &l = m_lines[row];
    l.ssj = ssj;
    if (l.ydj > 0)
        l.zk = RoundTo(2, l.ssj / l.ydj);
    l.je = RoundTo(2, l.sl * l.ssj);
}

void SalesSlip::setQuantity(int row, double sl)
{
    SlipLine &l = m_lines[row];
    l.sl = sl;
    l.je = RoundTo(2, l.sl * l.ssj);
}

// Making a line a gift zeroes its price and amount through setActualPrice; clearing the flag
// leaves the price at 0 until one is set.
void SalesSlip::setGift(int row, bool gift)
{
    SlipLine &l = m_lines[row];
    l.gift = gift;
    if (gift)
        setActualPrice(row, 0);
}

void SalesSlip::storeLine(int row)
{
    storeLine(m_lines[row]);
}

void SalesSlip::storeLine(SlipLine &l)
{
    // The incoming price is kept so a clamped or zeroed price can be detected after the rules run.
    const double ssj = l.ssj;
    // A gift sells at 0 and spends points for its list value: sl 2, ydj 100 and zskjf 0.5 spend
    // cut(100) points; a paid line spends none.
    if (l.gift) {
        l.ssj = 0;
        l.kjf = cut(l.sl * l.ydj * l.zskjf);
    } else {
        if (l.ssj > l.ydj)
            l.ssj = l.ydj;   // the actual price never exceeds the list price
        l.kjf = 0;
    }
    // A price changed here changes the discount as a typed one does (rule 3).
    if (l.ssj != ssj && l.ydj > 0)
        l.zk = RoundTo(2, l.ssj / l.ydj);
    l.je = RoundTo(2, l.sl * l.ssj);
    // Earned points follow the stored amount: jfbl 0.1 on je 500 earns cut(50).
    l.zjf = cut(l.jfbl * l.je);
}

QString SalesSlip::applyDiscount(int row, const QString &input)
{
    const QString refused = QStringLiteral("请输入一个介于0~1之间的值!");
    if (!IsNumeric(input))
        return refused;
    const double v = input.trimmed().toDouble();
    if (v <= 0 || v > 1)
        return refused;
    // The typed zk is then replaced by the one derived from the rounded price: ydj 3 and 0.333
    // give ssj 1.00 and zk 0.33.
    m_lines[row].zk = v;
    setActualPrice(row, RoundTo(2, m_lines[row].ydj * v));
    storeLine(row);
    return {};
}

// The list amount of the lines the customer pays for: gifts stay free whatever is distributed,
// so their list price is not part of what the entered amount is shared over.
double SalesSlip::averageDiscountBase() const
{
    double base = 0;
    for (const SlipLine &l : m_lines)
        if (!l.gift)
            base += l.sl * l.ydj;
    return RoundTo(2, base);
}

QString SalesSlip::applyAverageDiscount(const QString &input)
{
    const QString refused = QStringLiteral("请输入一个正确的数值!");
    if (!IsNumeric(input))
        return refused;
    const double amount = input.trimmed().toDouble();
    const double base = averageDiscountBase();
    // A zero base, with no paid lines, is refused like a negative amount, so the ratio never
    // divides by zero.
    if (amount < 0 || base <= 0)
        return refused;
    // The ratio is rounded first: base 1000 and amount 333 give 0.33, so the lines total 330. Gift
    // lines are reset to 0 by storeLine, and a ratio above 1 is capped at list price there.
    const double ratio = RoundTo(2, amount / base);
    for (int row = 0; row < m_lines.size(); ++row) {
        setActualPrice(row, RoundTo(2, ratio * m_lines[row].ydj));
        storeLine(row);
    }
    return {};
}

double SalesSlip::pointsEarned() const
{
    double s = 0;
    for (const SlipLine &l : m_lines)
        s += l.zjf;
    return cut(s);
}

double SalesSlip::pointsSpent() const
{
    double s = 0;
    for (const SlipLine &l : m_lines)
        s += l.kjf;
    return cut(s);
}

double SalesSlip::totalAmount() const
{
    double s = 0;
    for (const SlipLine &l : m_lines)
        s += l.je;
    return RoundTo(2, s);
}

double SalesSlip::totalQuantity() const
{
    double s = 0;
    for (const SlipLine &l : m_lines)
        s += l.sl;
    return s;
}

QString SalesSlip::lineCheck() const
{
    const QString cr = QStringLiteral("\r");
    // Stock is checked only when batchStock is set; equal stock passes, as stock 2 for sl 2.
    auto shortage = [&](const SlipLine &l) -> QString {
        if (!batchStock)
            return {};
        const double stock = batchStock(l);
        if (stock >= l.sl)
            return {};
        return l.spmc + QStringLiteral(":库存数量[") + numberText(stock) + QStringLiteral("]小于销售数量[")
            + numberText(l.sl) + QStringLiteral("]") + cr;
    };
    QString msg;
    // With gsp, only lines of the category 隐形资料 get batch checks, each reporting its first
    // failure; stock is compared only after batch, dates and expiry pass.
    if (gsp) {
        for (const SlipLine &l : m_lines) {
            if (l.flbhm != QLatin1String("隐形资料"))
                continue;
            if (l.ph.trimmed().isEmpty())
                msg += l.spmc + QStringLiteral("：批号不能为空") + cr;
            else if (!l.scrq.isValid() || !l.yxq.isValid())
                msg += l.spmc + QStringLiteral(":生产日期、有效期不能为空") + cr;
            else if (l.yxq <= l.scrq || l.yxq <= businessDate)
                msg += l.spmc + QStringLiteral(":有效日期不能小于当天或小于生产日期") + cr;
            else
                msg += shortage(l);
        }
        // Any batch failure returns before the price checks, so the window shows the batch
        // problems alone.
        if (!msg.isEmpty())
            return msg;
    }
    for (const SlipLine &l : m_lines) {
        if (!l.gift && l.ssj <= 0)
            msg += l.spmc + QStringLiteral(":实售价不能小于等于0") + cr;
        if (!l.ph.trimmed().isEmpty())
            msg += shortage(l);
    }
    return msg;
}

QString SalesSlip::applyDeduction(double &jjf, double &kjf) const
{
    if (jfdkje <= 0)
        return {};
    // need is what the deduction costs in points; with rate 0 it is 0, so the zero-rate refusal
    // below is reached.
    const double need = cut(jfdkje * pointsRate);
    if (need > member.ljjf)
        return QStringLiteral("积分抵扣金额 积分:") + numberText(RoundTo(0, jfdkje * pointsRate))
            + QStringLiteral("大于剩余积分:") + numberText(member.ljjf);
    if (pointsRate == 0)
        return QStringLiteral("积分比例不能为零,请检查!");
    const double zje = totalAmount();
    // Earned points shrink by the deducted share of the total: jjf 100, zje 500, jfdkje 50 give
    // 100 − 50 × 100 / 500 = 90. A zero total keeps jjf.
    if (zje != 0)
        jjf = jjf - jfdkje * jjf / zje;
    kjf = kjf + need;
    return {};
}

bool SalesSlip::sameInCents(double a, double b)
{
    return RoundTo(2, a) == RoundTo(2, b);
}

// The first failure returns: salesperson, age, order source (post only), lines, then the
// deduction; the points set here reach request only when the check passes.
Check SalesSlip::checkCommon(bool post) const
{
    Check c;
    if (xsr.trimmed().isEmpty()) {
        c.error = QStringLiteral("销售员为空，请检查!");
        return c;
    }
    if (member.nl.trimmed().isEmpty()) {
        c.error = QStringLiteral("年龄不能为空，请检查!");
        return c;
    }
    if (post && ddly.trimmed().isEmpty()) {
        c.error = QStringLiteral("订单来源不能为空，请检查!");
        return c;
    }
    c.error = lineCheck();
    if (!c.ok())
        return c;
    // A package without points earns nothing; the server saves it so, and the points check
    // below counts it so (points of this slip never pay for its own gifts).
    c.jjf = packageWithoutPoints ? 0.0 : pointsEarned();
    c.kjf = pointsSpent();
    c.error = applyDeduction(c.jjf, c.kjf);
    return c;
}

Check SalesSlip::checkPost() const
{
    Check c = checkCommon(true);
    if (!c.ok())
        return c;
    // The deduction counts as paid, so a 500 total paid as 450 cash plus 50 deduction balances.
    const double paid = payments.sum() + jfdkje;
    const double due = totalAmount();
    // Only the first failing condition is reported. Points must stay non-negative as member points
    // plus this slip's earned minus spent, and the zero-total question comes only when the amounts
    // agree.
    if (payments.scjk > member.czkje)
        c.error = QStringLiteral("储值卡余额不足，请检查收款类别！");
    else if (RoundTo(2, member.ljjf + c.jjf - c.kjf) < 0)
        c.error = QStringLiteral("积份不够，不能赠送");
    else if (due < 0)
        c.error = QStringLiteral("实收总金额负数，请检查!");
    else if (!sameInCents(due, paid))
        c.error = QStringLiteral("收款金额不等于实收总金额，请检查!");
    else if (due == 0)
        c.question = QStringLiteral("实收总金额为零,确定过帐吗?");
    return c;
}

Check SalesSlip::checkOrder() const
{
    Check c = checkCommon(false);
    if (!c.ok())
        return c;
    // Payments need not match the total here, since an order may leave a balance; only stored
    // value, points and a zero total are checked.
    if (payments.scjk > member.czkje)
        c.error = QStringLiteral("储值卡余额不足，请检查收储值卡金额！");
    else if (RoundTo(2, member.ljjf + c.jjf - c.kjf) < 0)
        c.error = QStringLiteral("积份不够，不能赠送");
    else if (totalAmount() == 0)
        c.question = QStringLiteral("实收总金额为零,确定收款吗?");
    return c;
}

QVariantMap SalesSlip::request(SaveMode mode) const
{
    const bool post = mode == SaveMode::Post;
    // The check runs again only to decide whether zjf and kjf are sent; a failing check omits them
    // rather than sending zeros.
    const Check c = post ? checkPost() : checkOrder();
    QVariantMap p{
        {QStringLiteral("id"), m_id},
        {QStringLiteral("djbh"), djbh},
        {QStringLiteral("mode"), post ? QStringLiteral("post") : QStringLiteral("order")},
        {QStringLiteral("mdbh"), store},
        {QStringLiteral("mdbz"), shift},
        {QStringLiteral("rq"), rq.isValid() ? rq.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString()},
        {QStringLiteral("kh"), member.kh.trimmed()},
        {QStringLiteral("xb"), member.xb.trimmed()},
        {QStringLiteral("xm"), member.xm.trimmed()},
        {QStringLiteral("sj"), member.sj.trimmed()},
        {QStringLiteral("dh"), member.dh.trimmed()},
        {QStringLiteral("nl"), member.nl.trimmed()},
        {QStringLiteral("csrq"), member.srm.trimmed().isEmpty() || member.srd.trimmed().isEmpty()
                                     ? QString()
                                     : twoDigits(member.srm.trimmed()) + QStringLiteral(".")
                                           + twoDigits(member.srd.trimmed())},
        {QStringLiteral("sfzh"), member.sfzh.trimmed()},
        {QStringLiteral("dz"), member.dz.trimmed()},
        {QStringLiteral("zy"), member.zy.trimmed()},
        {QStringLiteral("jxrkh"), member.jxrkh.trimmed()},
        {QStringLiteral("xsr"), xsr.trimmed()},
        {QStringLiteral("bz"), bz},
        {QStringLiteral("ddly"), ddly},
        {QStringLiteral("tcwjf"), packageWithoutPoints ? 1 : 0},
        {QStringLiteral("sxj"), payments.sxj},
        {QStringLiteral("syhk"), payments.syhk},
        {QStringLiteral("scjk"), payments.scjk},
        {QStringLiteral("smtje"), payments.smtje},
        {QStringLiteral("swxje"), payments.swxje},
        {QStringLiteral("szfbje"), payments.szfbje},
        {QStringLiteral("swxscje"), payments.swxscje},
        {QStringLiteral("ssbje"), payments.ssbje},
        {QStringLiteral("jfdkje"), jfdkje},
        {QStringLiteral("zje"), totalAmount()},
    };
    // qkje goes only with an order; a post must match the total.
    if (!post)
        p.insert(QStringLiteral("qkje"), qkje);
    if (c.ok()) {
        p.insert(QStringLiteral("zjf"), c.jjf);
        p.insert(QStringLiteral("kjf"), c.kjf);
    }
    QVariantMap yg;
    for (auto it = prescription.constBegin(); it != prescription.constEnd(); ++it)
        yg.insert(it.key(), it.value().trimmed());
    p.insert(QStringLiteral("yg"), yg);
    // Each line goes with its stored figures; zb is 1 for a gift, and dates are ISO text or blank.
    QVariantList lines;
    for (const SlipLine &l : m_lines)
        lines << QVariantMap{{QStringLiteral("mxid"), l.mxid}, {QStringLiteral("ckbh"), l.ckbh},
                             {QStringLiteral("spid"), l.spid}, {QStringLiteral("spbh"), l.spbh},
                             {QStringLiteral("xtdj"), l.xtdj}, {QStringLiteral("ydj"), l.ydj},
                             {QStringLiteral("ssj"), l.ssj},   {QStringLiteral("zk"), l.zk},
                             {QStringLiteral("sl"), l.sl},     {QStringLiteral("je"), l.je},
                             {QStringLiteral("jj"), l.jj},     {QStringLiteral("zb"), l.gift ? 1 : 0},
                             {QStringLiteral("jfbl"), l.jfbl}, {QStringLiteral("ph"), l.ph},
                             {QStringLiteral("scrq"), dateText(l.scrq)}, {QStringLiteral("yxq"), dateText(l.yxq)},
                             {QStringLiteral("hbz"), l.hbz},   {QStringLiteral("gysbh"), l.gysbh}};
    p.insert(QStringLiteral("lines"), lines);
    return p;
}

SaveAnswer saveSlip(Connection &connection, const SalesSlip &slip, SaveMode mode)
{
    const CallResult r = connection.call(QStringLiteral("SP_XSDD_SAVE"), slip.request(mode));
    SaveAnswer a;
    // Saved and bj count as true only when equal to 1.
    a.saved = r.output(QStringLiteral("Saved")).toInt() == 1;
    a.message = r.output(QStringLiteral("Msg")).toString();
    a.djbh = r.output(QStringLiteral("djbh")).toString();
    a.kh = r.output(QStringLiteral("kh")).toString();
    a.posted = r.output(QStringLiteral("bj")).toInt() == 1;
    a.levelNotice = r.output(QStringLiteral("sjts")).toString();
    return a;
}

} // namespace vx::sales
