/*
 * Keeps the product commission grid of a user's scope in one dataset and the category dictionary
 * in another. open() reads both, and shownRows() filters the product rows locally by the chosen
 * category. setValue() checks the right and the 0..1 range, then posts each accepted edit into the
 * dataset. Nothing reaches the database until save() applies the pending changes.
 */
#include "pricing/commission.h"

#include "data/dataerror.h"
#include "data/showing.h"

#include <cmath>

namespace vx::pricing {

using namespace Qt::StringLiterals;

// The listed fields are marked read-only so that edits are written to VX_spzl by id without
// touching the display columns.
CommissionBook::CommissionBook(Connection *c, RightCheck have, SqlWhere productClause)
    : rows(c), types(c), m_have(std::move(have)), m_clause(std::move(productClause))
{
    rows.setUpdateTable(u"VX_spzl"_s);
    rows.setKeyFields({u"id"_s});
    rows.setReadOnlyFields({u"ppmc"_s, u"spbh"_s, u"flbh"_s, u"mdbh"_s, u"pp"_s, u"pm"_s});
}

const QStringList &CommissionBook::fields()
{
    static const QStringList f{u"zdjk"_s, u"xsr"_s, u"ygs"_s, u"jgs"_s};
    return f;
}

const QStringList &CommissionBook::captions()
{
    static const QStringList c{u"最低折扣"_s, u"销售员"_s, u"验光师"_s, u"加工师"_s};
    return c;
}

void CommissionBook::open()
{
    // Disabled products are listed too: their commissions stay maintainable.
    rows.setSql(u"select id, spbh, ppmc, flbh, zdjk, xsr, ygs, jgs, mdbh, pp, pm from V_spzl where 1=1"_s);
    rows.clearParams();
    rows.appendWhere(m_clause);
    rows.appendSql(u"order by pp, pm, spbh"_s);
    rows.open();
    // The category list is read only once; refresh() rereads the products but not the categories.
    if (!types.isOpen())
        types.open(u"select bh, mc from V_sjzd_flbh order by bh"_s);
    // Only an unset category is defaulted, so a refresh keeps the user's choice.
    if (m_type.isEmpty() && !types.isEmpty())
        m_type = types.value(0, u"bh"_s).toString();
}

QList<int> CommissionBook::shownRows() const
{
    QList<int> out;
    if (!rows.isOpen())
        return out;
    const int flbh = rows.indexOf(u"flbh"_s);
    // Codes are trimmed before comparing, so padded flbh values still match the chosen category.
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.value(i, flbh).toString().trimmed() == m_type)
            out << i;
    return out;
}

QString CommissionBook::check(const QVariant &value)
{
    // An empty value is accepted and later stored as NULL, which clears the commission.
    if (value.isNull() || value.toString().trimmed().isEmpty())
        return {};
    bool ok = false;
    const double v = value.toString().trimmed().toDouble(&ok);
    // Example: "0.35" passes and "1.2" fails. NaN and infinity also fail, since they do not pass
    // the isfinite test.
    if (!ok || !std::isfinite(v) || v < 0 || v > 1)
        return u"请输入0到1之间的数值"_s;
    return {};
}

bool CommissionBook::setValue(int row, const QString &field, const QVariant &value, QString *message)
{
    // The field name is lower-cased before the check, so "XSR" is accepted as xsr. On this early
    // return *message is left untouched.
    if (!fields().contains(field.toLower()) || row < 0 || row >= rows.rowCount())
        return false;
    if (!m_have(kMenu, u"修改"_s)) {
        // A missing right clears the message, so callers get false with no text.
        message->clear();
        return false;
    }
    *message = check(value);
    if (!message->isEmpty())
        return false;
    rows.setCurrentRow(row);
    const QString t = value.toString().trimmed();
    // The trimmed text is stored as a double, or as NULL when empty, and posted at once into the
    // dataset's pending changes.
    rows.setValue(field, t.isEmpty() ? QVariant() : QVariant(t.toDouble()));
    rows.post();
    return true;
}

// Row `from` need not belong to the shown category. The copy stops at the first refused row, and
// rows already set before it keep their new value.
bool CommissionBook::copyColumn(int from, const QString &field, QString *message)
{
    if (from < 0 || from >= rows.rowCount() || !fields().contains(field.toLower()))
        return false;
    const QVariant v = rows.value(from, field);
    for (int row : shownRows())
        if (!setValue(row, field, v, message))
            return false;
    return true;
}

bool CommissionBook::save(QString *message, QString *reason)
{
    try {
        // On success every posted row is written; on a DataError the message is taken from
        // toldFailure and the reason from the error text.
        rows.applyUpdates();
    } catch (const DataError &e) {
        *message = toldFailure(e, u"保存失败"_s);
        *reason = e.message();
        return false;
    }
    *message = u"保存成功"_s;
    return true;
}

} // namespace vx::pricing
