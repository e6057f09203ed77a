/*
 * Implements the picker rules without widgets: a fixed tab table, the power lists and checks, slip
 * presets split into sign and value, and SalesPicker, which loads a tab's products into rows and
 * turns a picked row into slip lines. search must run before pick, because pick reads rows and the
 * tab and category name that search stored. The warehouse comes from warehouses() or setWarehouse
 * and is bound into every stock query. A pick resolves each item through SP_JP_SPID, then either
 * counts up the target's existing line or builds a new one from the list row, a stock row and the
 * price lookups.
 */
#include "sales/picker.h"

#include "app/routines.h"
#include "data/dataerror.h"
#include "data/storedproc.h"
#include "members/pointsrules.h"

namespace vx::sales {

namespace {

// Each step is a quarter written with two decimals, so quarters(0, 4) gives "0.00", "0.25",
// "0.50", "0.75" and "1.00".
QStringList quarters(int fromQuarter, int toQuarter)
{
    QStringList l;
    for (int q = fromQuarter; q <= toQuarter; ++q)
        l << QString::number(q / 4.0, 'f', 2);
    return l;
}

// Any text that does not start with '-' counts as plus, whether it is "+0.50" or an unsigned
// "2.00".
QString signOf(const QString &slipText)
{
    return slipText.startsWith(QLatin1Char('-')) ? QStringLiteral("-") : QStringLiteral("+");
}

// A slip box's power split into sign and a value of the list; the value stays blank when the
// list has no such entry. A box without a sign character is read as a plus power.
void preset(const QString &slipText, const QStringList &list, QString &sign, QString &value)
{
    const QString t = slipText.trimmed();
    // An empty box returns at once, so sign and value keep what they held: for an EyeChoice that
    // is the default "-" and a blank value.
    if (t.isEmpty())
        return;
    sign = signOf(t);
    // Example: "-2.00" gives sign "-" and value "2.00", and "2.00" gives sign "+" with the text
    // kept as the value. A value outside the list, such as "2.10", becomes blank while its sign is
    // still set.
    const QString v = t.front().isDigit() ? t : t.mid(1);
    value = list.contains(v) && !v.isEmpty() ? v : QString();
}

// Per-eye keys worked out before any line is made: the signed sphere and cylinder, the addition
// tagged with its eye, the name suffix, and the items found for the line and for its price. used
// stays false for a blank eye.
struct EyeLookup {
    bool used = false;
    QString qj, zj, addition, nameSuffix;
    QString item, priceItem;
};

} // namespace

const QList<PickerTabInfo> &pickerTabs()
{
    // The entries must follow the PickerTab order, because pickerTab indexes this list by the
    // enum's value. The last flag marks tabs whose search lists only products that have stock in
    // the warehouse.
    static const QList<PickerTabInfo> tabs{
        {PickerTab::Lens, QStringLiteral("镜片"), QStringLiteral("13100"), false},
        {PickerTab::Frames, QStringLiteral("镜架"), QStringLiteral("13104"), true},
        {PickerTab::ContactLenses, QStringLiteral("隐形眼镜"), QStringLiteral("13101"), false},
        {PickerTab::ReadingGlasses, QStringLiteral("老花成镜"), QStringLiteral("13106"), true},
        {PickerTab::Sunglasses, QStringLiteral("太阳镜"), QStringLiteral("13105"), true},
        {PickerTab::Care, QStringLiteral("护理产品"), QStringLiteral("13102"), true},
        {PickerTab::Other, QStringLiteral("其它商品"), QStringLiteral("13103"), true},
        {PickerTab::Training, QStringLiteral("视觉训练产品"), QStringLiteral("13107"), false}};
    return tabs;
}

const PickerTabInfo &pickerTab(PickerTab tab)
{
    return pickerTabs().at(int(tab));
}

// quarters(0, 64) yields 0.00 to 16.00 and quarters(71, 120) yields 17.75 to 30.00, with the three
// half steps inserted between them.
QStringList spherePowerList()
{
    // 16.25, 16.75 and 17.25 are not made.
    return QStringList{QString()} + quarters(0, 64) + QStringList{QStringLiteral("16.50"), QStringLiteral("17.00"),
                                                                 QStringLiteral("17.50")}
           + quarters(71, 120);
}

QStringList cylinderPowerList()
{
    // 24 quarters reach 6.00. presetsFrom also uses this list for addition values.
    return QStringList{QString()} + quarters(0, 24);
}

bool isPowerText(const QString &text)
{
    // Only the length and the last two characters are checked: "2.25" and "-2.00" pass, "2.10"
    // fails on its second-to-last digit, and "2.5" fails on length.
    if (text.size() < 4)
        return false;
    const QChar last = text.at(text.size() - 1);
    const QChar before = text.at(text.size() - 2);
    return (last == u'0' || last == u'5')
           && (before == u'0' || before == u'2' || before == u'5' || before == u'7');
}

bool isAdditionText(const QString &text)
{
    // "2.00" passes, while a signed "+2.00" fails on its length.
    return isPowerText(text) && text.size() == 4;
}

PickerPresets presetsFrom(const SlipPrescription &slip, bool additionMode)
{
    PickerPresets p;
    const QStringList spheres = spherePowerList();
    const QStringList cylinders = cylinderPowerList();
    auto eye = [&](EyeChoice &e, const QString &sphere, const QString &cylinder) {
        preset(sphere, spheres, e.sphereSign, e.sphere);
        preset(cylinder, cylinders, e.cylinderSign, e.cylinder);
    };
    eye(p.lens.right, slip.sphereR, slip.cylinderR);
    eye(p.lens.left, slip.sphereL, slip.cylinderL);
    // Addition texts are matched against the cylinder list as they stand, with no sign split, so
    // "+2.00" finds no entry and leaves the addition blank.
    if (additionMode) {
        const QString r = slip.additionR.trimmed(), l = slip.additionL.trimmed();
        p.lens.right.addition = cylinders.contains(r) ? r : QString();
        p.lens.left.addition = cylinders.contains(l) ? l : QString();
    }
    // Contact lenses: the spectacle powers, then the slip's own contact-lens sphere.
    eye(p.contact.right, slip.sphereR, slip.cylinderR);
    eye(p.contact.left, slip.sphereL, slip.cylinderL);
    // A blank contact box leaves the spectacle sphere in place, since preset returns at once. A
    // filled box overwrites the sign and the sphere, and the sphere becomes blank when the value
    // is not in the list. Cylinders always come from the spectacle boxes.
    preset(slip.contactR, spheres, p.contact.right.sphereSign, p.contact.right.sphere);
    preset(slip.contactL, spheres, p.contact.left.sphereSign, p.contact.left.sphere);
    return p;
}

SalesPicker::SalesPicker(Connection *connection, Context context)
    : rows(connection), m_conn(connection), m_ctx(std::move(context))
{
}

QList<SalesPicker::Warehouse> SalesPicker::warehouses()
{
    QList<Warehouse> out;
    // Without a default warehouse no query runs and nothing is offered.
    if (m_ctx.defaultWarehouse.isEmpty())
        return out;
    Dataset ds(m_conn, QStringLiteral("select ckbh, ckmc, mdbh from VX_ckzl where ckbh = :ckbh and ty = :ty"));
    ds.setParam(QStringLiteral("ckbh"), m_ctx.defaultWarehouse);
    ds.setParam(QStringLiteral("ty"), QStringLiteral("N"));
    ds.open();
    for (int i = 0; i < ds.rowCount(); ++i)
        out << Warehouse{ds.value(i, 0).toString().trimmed(), ds.value(i, 1).toString().trimmed()};
    // A warehouse already set by setWarehouse or by an earlier call is kept; otherwise the first
    // one found becomes current.
    if (!out.isEmpty() && m_warehouse.isEmpty())
        m_warehouse = out.first().ckbh;
    return out;
}

void SalesPicker::closeList()
{
    rows.close();
}

QString SalesPicker::search(PickerTab tab, const PickerFilter &filter)
{
    // No query runs here, so rows keep the previous list.
    if (m_warehouse.isEmpty())
        return QStringLiteral("请选择仓库!");
    const PickerTabInfo &info = pickerTab(tab);
    // Stock per product in the warehouse (reading glasses: per item, every batch summed).
    const QString stock = tab == PickerTab::ReadingGlasses
        ? QStringLiteral("(select spid, sum(sl) as sl, max(ysj) as ysj from V_spzl_kcxz where ckbh = :ckbh "
                         "group by spid) b on a.spid = b.spid")
        : QStringLiteral("(select spbh, sum(sl) as sl, max(ysj) as ysj from V_spzl_kcxz where ckbh = :ckbh "
                         "group by spbh) b on a.spbh = b.spbh");
    // Closing the list and clearing its parameters drops the previous tab's query and bindings
    // before the SQL is rebuilt.
    rows.close();
    rows.clearParams();
    // lsdj takes the product's largest stock ysj. It falls back to the product's xsdj when that
    // value is zero or the product has no stock row.
    rows.setSql(QStringLiteral("select a.spid, a.spbh, a.ppmc, a.flbh, a.dw, a.zsl, a.jp, a.dxjg, b.sl, "
                               "case when coalesce(b.ysj, 0) = 0 then a.xsdj else b.ysj end as lsdj, "
                               "a.pp, a.pm, a.pmjm, a.qj, a.zj, a.qgd, a.zskjf, a.gysbh "
                               "from V_spzl_xsxz a left join ")
                + stock + QStringLiteral(" where 1=1"));
    rows.setParam(QStringLiteral("ckbh"), m_warehouse);
    SqlWhere where = m_ctx.storeScope && SqlWhere::equals(QStringLiteral("a.flbh"), info.category);
    // On the lens tab, dxjg must match the addition mode, and a missing dxjg counts as 'N'.
    if (tab == PickerTab::Lens)
        where &= SqlWhere(QStringLiteral("coalesce(a.dxjg, 'N') = :dxjg"),
                          {{QStringLiteral("dxjg"), m_ctx.additionMode ? QStringLiteral("Y") : QStringLiteral("N")}});
    // The stock comes from a left join, so a product with no stock row counts as zero and is left
    // out.
    if (info.inStockOnly)
        where &= SqlWhere(QStringLiteral("coalesce(b.sl, 0) > 0"));
    if (!filter.pinyin.isEmpty())
        where &= SqlWhere::startsWith(QStringLiteral("a.pmjm"), filter.pinyin);
    // The brand filter matches the start of either the brand name or the mnemonic.
    if (!filter.brand.isEmpty())
        where &= SqlWhere::startsWith(QStringLiteral("a.ppmc"), filter.brand)
                 || SqlWhere::startsWith(QStringLiteral("a.pmjm"), filter.brand);
    if (!filter.readingPower.isEmpty())
        where &= SqlWhere::contains(QStringLiteral("a.qgd"), filter.readingPower);
    rows.appendWhere(where);
    rows.appendSql(QStringLiteral(" order by a.spbh, a.spid"));
    rows.open();
    // The tab and category name are stored only after the list is opened; pick and lineOf rely on
    // both.
    m_tab = tab;
    Dataset name(m_conn, QStringLiteral("select mc from V_sjzd_flbh where bh = :bh"));
    name.setParam(QStringLiteral("bh"), info.category);
    name.open();
    // Without a matching row the category name is blank; it becomes each line's flbhm.
    m_categoryName = name.isEmpty() ? QString() : name.value(0, 0).toString().trimmed();
    return {};
}

QString SalesPicker::itemOf(const QString &spbh, const QString &qj, const QString &zj, const QString &xjg, int num)
{
    // The store and the current warehouse are passed along with the product and power, and the
    // procedure's Getspid output is returned trimmed.
    StoredProc sp(m_conn, QStringLiteral("SP_JP_SPID"));
    sp.setParam(QStringLiteral("spbh"), spbh);
    sp.setParam(QStringLiteral("mdbh"), m_ctx.store);
    sp.setParam(QStringLiteral("qj"), qj);
    sp.setParam(QStringLiteral("zj"), zj);
    sp.setParam(QStringLiteral("xjg"), xjg);
    sp.setParam(QStringLiteral("ckbh"), m_warehouse);
    sp.setParam(QStringLiteral("num"), num);
    sp.execute();
    return sp.output(QStringLiteral("Getspid")).toString().trimmed();
}

SalesPicker::StockRow SalesPicker::stockRow(const QString &item)
{
    // The item's first stock row in the warehouse (batches in batch order).
    Dataset ds(m_conn, QStringLiteral("select cbj, ysj, ph, scrq, yxq, sl from vx_kczl "
                                      "where spid = :spid and ckbh = :ckbh order by ph, id limit 1"));
    ds.setParam(QStringLiteral("spid"), item);
    ds.setParam(QStringLiteral("ckbh"), m_warehouse);
    ds.open();
    StockRow r;
    // Without a stock row, exists stays false and every number stays zero, so callers get zero
    // cost, price and stock.
    if (ds.isEmpty())
        return r;
    r.exists = true;
    r.cbj = ds.value(0, 0).toDouble();
    r.ysj = ds.value(0, 1).toDouble();
    r.ph = ds.value(0, 2).toString().trimmed();
    r.scrq = ds.value(0, 3).toDate();
    r.yxq = ds.value(0, 4).toDate();
    r.sl = ds.value(0, 5).toDouble();
    return r;
}

double SalesPicker::priceOf(const QString &item, const StockRow &stock, double listPrice)
{
    // Price order: the stock row's ysj, then a nonzero lsjg of the djnb 0 row, then the largest
    // djnb 1 lsjg, then the list price. Example: ysj 0, a djnb 0 lsjg of 0 and djnb 1 prices of
    // 110 and 120 give 120.
    if (stock.ysj != 0)
        return stock.ysj;
    Dataset company(m_conn, QStringLiteral("select lsjg from vx_spjgb where spid = :spid and djnb = 0 limit 1"));
    company.setParam(QStringLiteral("spid"), item);
    company.open();
    if (!company.isEmpty() && company.value(0, 0).toDouble() != 0)
        return company.value(0, 0).toDouble();
    Dataset store(m_conn, QStringLiteral("select max(lsjg) from vx_spjgb where spid = :spid and djnb = 1"));
    store.setParam(QStringLiteral("spid"), item);
    store.open();
    if (!store.isEmpty() && store.value(0, 0).toDouble() != 0)
        return store.value(0, 0).toDouble();
    return listPrice;
}

PickedLine SalesPicker::lineOf(int row, const QString &item)
{
    // Only the identity, names and points fields come from the list row. Prices, cost and stock
    // are left to the caller, and sl keeps its default 1.
    PickedLine l;
    l.spid = item;
    l.spbh = rows.value(row, QStringLiteral("spbh")).toString().trimmed();
    l.ckbh = m_warehouse;
    l.spmc = rows.value(row, QStringLiteral("ppmc")).toString();
    l.flbhm = m_categoryName;
    l.dw = rows.value(row, QStringLiteral("dw")).toString();
    // The points rate comes from the login store and the row's category.
    l.jfbl = members::PointsRules(m_conn).earningRate(m_ctx.store, rows.value(row, QStringLiteral("flbh")).toString());
    l.zskjf = rows.value(row, QStringLiteral("zskjf")).toDouble();
    l.gysbh = rows.value(row, QStringLiteral("gysbh")).toString().trimmed();
    return l;
}

namespace {
void setPrice(PickedLine &l, double price)
{
    // All three prices take the one found value. je uses sl, so with sl 1 and a price of 99.5, je
    // is 99.5.
    l.ydj = l.xtdj = l.ssj = price;
    l.je = RoundTo(2, l.sl * l.ssj);
}
} // namespace

PickOutcome SalesPicker::pick(int row, const PowerChoice &powers, SalesPickTarget &target)
{
    PickOutcome out;
    // A closed list, a row out of range or a target that refuses lines returns an empty outcome:
    // no message and zero counts.
    if (!rows.isOpen() || row < 0 || row >= rows.rowCount() || !target.linesOpen())
        return out;
    const QString spbh = rows.value(row, QStringLiteral("spbh")).toString().trimmed();
    const double listPrice = rows.value(row, QStringLiteral("lsdj")).toDouble();
    const double listStock = rows.value(row, QStringLiteral("sl")).toDouble();
    try {
        if (m_tab != PickerTab::Lens && m_tab != PickerTab::ContactLenses) {
            QString item;
            // Reading glasses pass the last five characters of the row's spid and num 1; the other
            // tabs pass only the product number.
            if (m_tab == PickerTab::ReadingGlasses)
                item = itemOf(spbh, rows.value(row, QStringLiteral("spid")).toString().trimmed().right(5), {}, {}, 1);
            else
                item = itemOf(spbh, {}, {}, {}, 0);
            // An item the slip already holds is counted up instead of getting a second line.
            if (target.hasItem(item)) {
                target.incrementItem(item);
                out.incremented = 1;
                return out;
            }
            // Reading-glasses lines keep the row's spid, while their cost is still read for the
            // item that was looked up. The stock quantity on these tabs is the list's summed
            // stock.
            PickedLine l = lineOf(row, m_tab == PickerTab::ReadingGlasses
                                           ? rows.value(row, QStringLiteral("spid")).toString().trimmed()
                                           : item);
            setPrice(l, listPrice);
            l.kcsl = listStock;
            const StockRow s = stockRow(item);
            l.jj = s.cbj;
            target.appendLine(l);
            out.added = 1;
            return out;
        }

        // Powers: every check before the first lookup.
        const bool lens = m_tab == PickerTab::Lens;
        // On the contact-lens tab, every power refusal text is prefixed with "隐形".
        const QString prefix = lens ? QString() : QStringLiteral("隐形");
        const EyeChoice &r = powers.right, &l = powers.left;
        if (r.sphere.isEmpty() && r.cylinder.isEmpty() && l.sphere.isEmpty() && l.cylinder.isEmpty()) {
            out.message = QStringLiteral("球镜必须有数据,请检查!");
            return out;
        }
        // The addition checks apply only to the lens tab in addition mode, and an addition on one
        // eye is enough.
        const bool withAddition = lens && m_ctx.additionMode;
        if (withAddition) {
            if (r.addition.isEmpty() && l.addition.isEmpty()) {
                out.message = QStringLiteral("下加光必须有数据,请检查!");
                return out;
            }
            if (!r.addition.isEmpty() && !isAdditionText(r.addition)) {
                out.message = QStringLiteral("下加光右数据不规范,请检查!");
                return out;
            }
            if (!l.addition.isEmpty() && !isAdditionText(l.addition)) {
                out.message = QStringLiteral("下加光左数据不规范,请检查!");
                return out;
            }
        }
        const struct {
            const QString &text;
            const char *what;
        } checks[] = {{r.sphere, "球镜右"}, {r.cylinder, "柱镜右"}, {l.sphere, "球镜左"}, {l.cylinder, "柱镜左"}};
        // Blank values pass; only filled values must look like powers.
        for (const auto &c : checks) {
            if (!c.text.isEmpty() && !isPowerText(c.text)) {
                out.message = prefix + QString::fromUtf8(c.what) + QStringLiteral("数据不规范,请检查!");
                return out;
            }
        }

        // dxjg 'Y' on the row means the line is priced by the item without its addition, as the
        // lookup below does.
        const bool withoutAdditionPrice =
            rows.value(row, QStringLiteral("dxjg")).toString().trimmed() == QLatin1String("Y");
        EyeLookup eyes[2];
        const EyeChoice *choices[2] = {&r, &l};
        for (int i = 0; i < 2; ++i) {
            const EyeChoice &e = *choices[i];
            EyeLookup &k = eyes[i];
            // A blank eye gets no lookup and no line.
            if (e.isBlank())
                continue;
            k.used = true;
            // A blank value becomes "0.00". Example: sign "-", sphere "2.00" and no cylinder give
            // qj "-2.00" and zj "-0.00".
            const QString sphere = e.sphere.isEmpty() ? QStringLiteral("0.00") : e.sphere;
            const QString cylinder = e.cylinder.isEmpty() ? QStringLiteral("0.00") : e.cylinder;
            k.qj = e.sphereSign + sphere;
            // With a plus sphere a zero cylinder is written "+0.00" (one item for the plano line).
            k.zj = (e.sphereSign == QLatin1String("+") && cylinder == QLatin1String("0.00"))
                ? QStringLiteral("+0.00")
                : e.cylinderSign + cylinder;
            // Example: a right addition of "2.00" gives addition "2.00R" and name suffix
            // "ADD:2.00右".
            if (withAddition && !e.addition.isEmpty()) {
                const QString eye = i == 0 ? QStringLiteral("R") : QStringLiteral("L");
                k.addition = e.addition + eye;
                k.nameSuffix = QStringLiteral("ADD:") + e.addition + (i == 0 ? QStringLiteral("右") : QStringLiteral("左"));
            }
        }
        // Every lookup before the first line: a refused power adds nothing for either eye.
        for (EyeLookup &k : eyes) {
            if (!k.used)
                continue;
            k.item = itemOf(spbh, k.qj, k.zj, k.addition, 0);
            // A lens made with an addition costs what the same lens without it costs.
            k.priceItem = withoutAdditionPrice ? itemOf(spbh, k.qj, k.zj, {}, 0) : k.item;
        }
        for (const EyeLookup &k : eyes) {
            if (!k.used)
                continue;
            if (target.hasItem(k.item)) {
                target.incrementItem(k.item);
                ++out.incremented;
                continue;
            }
            // The product name is extended by the keys, for example "-2.00-0.50" followed by any
            // addition suffix.
            PickedLine line = lineOf(row, k.item);
            // Price, cost and stock all come from the price item, so with dxjg 'Y' they are those
            // of the lens without addition.
            const StockRow s = stockRow(k.priceItem);
            setPrice(line, priceOf(k.priceItem, s, listPrice));
            line.spmc += k.qj + k.zj + k.nameSuffix;
            line.jj = s.cbj;
            line.kcsl = s.sl;
            // Only contact-lens lines carry the stock row's batch and dates.
            if (!lens) {
                line.ph = s.ph;
                line.scrq = s.scrq;
                line.yxq = s.yxq;
            }
            target.appendLine(line);
            ++out.added;
        }
    } catch (const DataError &e) {
        // A DataError from any query or the procedure becomes the message. Lines appended or
        // counted before it stay on the slip, and added and incremented still count them.
        out.message = e.message();
    }
    return out;
}

} // namespace vx::sales
