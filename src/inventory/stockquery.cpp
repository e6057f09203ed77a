/*
 * Turns the typed boxes of the stock query windows into one SqlWhere whose values are bound
 * parameters, or into a message refusing the search. Each building block returns an empty SqlWhere
 * for a blank box. On a box it cannot read, it records the first message through refuse() and
 * returns an empty SqlWhere. stockQueryCondition() chains these blocks with &= into one shared
 * error string, and drops the whole condition once any message is set. spreadQuery() builds the
 * select text, the group and order tail, and the condition for the distribution and supplier-stock
 * windows.
 */
#include "inventory/stockquery.h"

#include "app/powerrules.h"

#include <QRegularExpression>

namespace vx::inventory {

namespace {

// What a price box can hold: its keys are digits, "." and backspace.
bool readNumber(const QString &text, double *value)
{
    static const QRegularExpression shape(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!shape.match(text).hasMatch())
        return false;
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok;
}

void refuse(QString *error, const QString &message)
{
    // Only the first message is kept: later refusals in the same search leave it as it is.
    if (error && error->isEmpty())
        *error = message;
}

// The unsigned magnitude of a power box in quarters; -1 when it is none.
int readMagnitude(const QString &text, int maxQuarters)
{
    QChar sign;
    int quarters = 0;
    // Refuses a text that power::parse() cannot read, one that carries a sign of its own, and one
    // above maxQuarters, because the sign comes from a separate box.
    if (!power::parse(text, &sign, &quarters) || !sign.isNull() || quarters > maxQuarters)
        return -1;
    return quarters;
}

} // namespace

SqlWhere numberRange(const QString &column, const QString &from, const QString &to, const QString &label,
                     QString *error)
{
    const QString a = from.trimmed(), b = to.trimmed();
    double lo = 0, hi = 0;
    // Both boxes are checked before either is used, so the message names whichever one is bad; lo
    // serves only as scratch here.
    for (const QString &t : {a, b})
        if (!t.isEmpty() && !readNumber(t, &lo)) {
            refuse(error, QStringLiteral("%1[%2]不是数字,请检查!").arg(label, t.left(20)));
            return {};
        }
    if (!a.isEmpty() && !b.isEmpty()) {
        readNumber(a, &lo);
        readNumber(b, &hi);
        return SqlWhere::compare(column, QStringLiteral(">="), lo) && SqlWhere::compare(column, QStringLiteral("<="), hi);
    }
    if (a.isEmpty() && b.isEmpty())
        return {};
    // With a single bound the column must equal it: from "" and to "15" gives column = 15.
    readNumber(a.isEmpty() ? b : a, &lo);
    return SqlWhere::equals(column, lo);
}

SqlWhere signedPowerRange(const QString &textColumn, const QString &numberColumn, QChar sign, const QString &from,
                          const QString &to, int maxQuarters, const QString &label, QString *error)
{
    const QString a = from.trimmed(), b = to.trimmed();
    if (a.isEmpty() && b.isEmpty())
        return {};
    // The sign is checked only after the blank test, so blank boxes add nothing even without a
    // valid sign.
    if (sign != QLatin1Char('+') && sign != QLatin1Char('-')) {
        refuse(error, QStringLiteral("%1符号无效,请检查!").arg(label));
        return {};
    }
    int qa = 0, qb = 0;
    for (const QString &t : {a, b})
        if (!t.isEmpty() && readMagnitude(t, maxQuarters) < 0) {
            refuse(error, QStringLiteral("%1[%2]无效,请检查!").arg(label, t.left(20)));
            return {};
        }
    // A blank box reads as -1, which the tests below treat as "no bound".
    qa = a.isEmpty() ? -1 : readMagnitude(a, maxQuarters);
    qb = b.isEmpty() ? -1 : readMagnitude(b, maxQuarters);
    // The item's text carries the sign (a plano power is "-0.00" or "+0.00"); the number the
    // magnitude with that sign.
    const double s = sign == QLatin1Char('+') ? 1.0 : -1.0;
    // Only '+' or '-' can reach this text, because of the check above.
    SqlWhere w(QStringLiteral("%1 is not null and substr(%2, 1, 1) = '%3'").arg(numberColumn, textColumn, sign));
    if (qa >= 0 && qb >= 0) {
        // Magnitudes map to signed numbers. With sign '-' and boxes read as 8 and 4 quarters, lo
        // is 1.0 and hi is 2.0, so the range is -2.0 to -1.0. The boxes may be given in either
        // order.
        const double lo = qMin(qa, qb) * 0.25, hi = qMax(qa, qb) * 0.25;
        const double first = sign == QLatin1Char('+') ? lo : -hi, last = sign == QLatin1Char('+') ? hi : -lo;
        return w && SqlWhere::compare(numberColumn, QStringLiteral(">="), first)
            && SqlWhere::compare(numberColumn, QStringLiteral("<="), last);
    }
    // A single bound gives equality: sign '+' and 6 quarters give 1.5.
    return w && SqlWhere::equals(numberColumn, s * (qa >= 0 ? qa : qb) * 0.25);
}

SqlWhere unsignedPower(const QString &numberColumn, const QString &value, int maxQuarters, const QString &label,
                       QString *error)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return {};
    const int q = readMagnitude(v, maxQuarters);
    if (q < 0) {
        refuse(error, QStringLiteral("%1[%2]无效,请检查!").arg(label, v.left(20)));
        return {};
    }
    // abs() compares the magnitude only; %1 names the column in both places.
    return SqlWhere(QStringLiteral("%1 is not null and abs(%1) = :v").arg(numberColumn),
                    {{QStringLiteral("v"), q * 0.25}});
}

SqlWhere containsLiterally(const QString &column, const QString &text)
{
    if (text.isEmpty())
        return {};
    // Both sides are uppercased. '!' is doubled before the other escapes are added, so the '!'
    // that precedes '%' and '_' is not doubled again. For example, "50%_a" becomes "%50!%!_A%".
    QString pattern = text.toUpper();
    pattern.replace(QLatin1Char('!'), QStringLiteral("!!"))
        .replace(QLatin1Char('%'), QStringLiteral("!%"))
        .replace(QLatin1Char('_'), QStringLiteral("!_"));
    return SqlWhere(QStringLiteral("upper(%1) like :p escape '!'").arg(column),
                    {{QStringLiteral("p"), QLatin1Char('%') + pattern + QLatin1Char('%')}});
}

StockCondition stockQueryCondition(const StockFilter &f, const SqlWhere &storeCondition)
{
    StockCondition c;
    SqlWhere &w = c.where;
    QString &error = c.error;
    auto text = [&](const QString &column, const QString &value) {
        if (!value.trimmed().isEmpty())
            w &= SqlWhere::equals(column, value.trimmed());
    };
    // The store condition starts the chain, and the boxes follow in their on-screen order.
    w = storeCondition;
    text(QStringLiteral("ckbh"), f.ckbh);
    // Any other quantity value adds no condition.
    if (f.quantity == QLatin1String(">0"))
        w &= SqlWhere(QStringLiteral("sl > 0"));
    else if (f.quantity == QLatin1String("=0"))
        w &= SqlWhere(QStringLiteral("sl = 0"));
    else if (f.quantity == QLatin1String("<0"))
        w &= SqlWhere(QStringLiteral("sl < 0"));
    w &= numberRange(QStringLiteral("ysj"), f.priceFrom, f.priceTo, QStringLiteral("应售价"), &error);
    w &= numberRange(QStringLiteral("cbj"), f.costFrom, f.costTo, QStringLiteral("成本价"), &error);
    text(QStringLiteral("tm"), f.barcode);
    text(QStringLiteral("flbhm"), f.category);
    w &= containsLiterally(QStringLiteral("spjm"), f.pinyin.trimmed());
    text(QStringLiteral("pp"), f.brand);
    text(QStringLiteral("pm"), f.model);
    text(QStringLiteral("xjg"), f.addition);
    // The index box is a numberRange with only a lower bound, so it means equality.
    if (!f.index.trimmed().isEmpty())
        w &= numberRange(QStringLiteral("zsl"), f.index, {}, QStringLiteral("折射率"), &error);
    text(QStringLiteral("qgd"), f.reading);
    const QString signs = f.signs.trimmed();
    // "-/+" gives sphere '-' and cylinder '+'. Any other length gives a null QChar, which
    // signedPowerRange() refuses unless both of its boxes are blank.
    const QChar sphereSign = signs.size() == 3 ? signs.at(0) : QChar(), cylinderSign = signs.size() == 3 ? signs.at(2) : QChar();
    w &= signedPowerRange(QStringLiteral("qj"), QStringLiteral("qjz"), sphereSign, f.sphereFrom, f.sphereTo,
                          power::kMaxSphere, QStringLiteral("球镜"), &error);
    w &= signedPowerRange(QStringLiteral("zj"), QStringLiteral("zjz"), cylinderSign, f.cylinderFrom, f.cylinderTo,
                          power::kMaxCylinder, QStringLiteral("柱镜"), &error);
    // Any refusal drops the whole condition, so nothing is queried on a partly read filter.
    if (!error.isEmpty())
        c.where = {};
    return c;
}

SpreadQuery spreadQuery(SpreadWindow window, SpreadMode mode, const SpreadFilter &f, const SqlWhere &storeCondition)
{
    SpreadQuery q;
    const bool supplier = window == SpreadWindow::Supplier;
    if (supplier && f.supplier.trimmed().isEmpty()) {
        q.error = QStringLiteral("供应商不能为空 ,请检查!");
        return q;
    }
    const bool summed = supplier && f.summed;
    // The name column: the item's display name or brand and model, shown as spmc (distribution)
    // or pppm (supplier stock).
    const QString name = mode == SpreadMode::Detail ? QStringLiteral("spmc") : QStringLiteral("pppm");
    const QString shown = supplier ? QStringLiteral("pppm") : QStringLiteral("spmc");
    // The alias is added only when the grouped column differs from the shown one. For example,
    // Detail in the supplier window selects "spmc as pppm".
    const QString alias = name == shown ? QString() : QStringLiteral(" as ") + shown;
    q.select = QStringLiteral("select %1,flbhm,%2%3,sum(sl) as kcsl%4 from V_spzl_kcmx where 1=1")
                   .arg(summed ? QStringLiteral("'' as ckmc") : QStringLiteral("ckmc"), name, alias,
                        // Every row of one group is one model, so the group's mnemonic is its
                        // items' own: the window narrows the open result by it as pinyin is typed.
                        supplier ? QStringLiteral(",round(cast(sum(cbj*sl) as numeric),2) as cbje,min(spjm) as spjm")
                                 : QString());
    // Summing drops ckmc from the grouping and selects an empty ckmc, giving one line per model
    // over all warehouses.
    const QString keys = summed ? QStringLiteral("flbhm,%1").arg(name) : QStringLiteral("flbhm,%1,ckmc").arg(name);
    q.tail = QStringLiteral(" group by %1 order by %1").arg(keys);

    SqlWhere &w = q.where;
    w = storeCondition;
    if (!f.category.isEmpty())
        w &= SqlWhere::equals(QStringLiteral("flbhm"), f.category);
    w &= containsLiterally(QStringLiteral("spjm"), f.pinyin.trimmed());
    if (!f.brand.isEmpty())
        w &= SqlWhere::equals(QStringLiteral("pp"), f.brand);
    if (!f.model.isEmpty())
        w &= SqlWhere::equals(QStringLiteral("pm"), f.model);
    // The supplier window returns here, so its power and reading boxes add nothing.
    if (supplier) {
        w &= SqlWhere::equals(QStringLiteral("gysbh"), f.supplier.trimmed());
        return q;
    }
    w &= unsignedPower(QStringLiteral("qjz"), f.sphere, power::kMaxSphere, QStringLiteral("球镜"), &q.error);
    w &= unsignedPower(QStringLiteral("zjz"), f.cylinder, power::kMaxCylinder, QStringLiteral("柱镜"), &q.error);
    if (!f.reading.trimmed().isEmpty())
        w &= SqlWhere::equals(QStringLiteral("qgd"), f.reading.trimmed());
    return q;
}

} // namespace vx::inventory
