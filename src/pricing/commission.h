#pragma once
// The rules of the sales commission window (117, "销售提成设定"), GUI-free: every product of
// the user's scope with its lowest discount and the three commissions, filtered locally by
// category, each value between 0 and 1, a column's value copied to the rows of the chosen
// category, and the save as one unit.

#include "data/dataset.h"

#include <functional>

namespace vx::pricing {

class CommissionBook {
public:
    using RightCheck = std::function<bool(const QString &code, const QString &right)>;

    // productClause: the own-store clause with (117, "查本门店"), else the store scope;
    // empty for ADMIN.
    CommissionBook(Connection *c, RightCheck have, SqlWhere productClause);

    static inline const QString kMenu = QStringLiteral("117");
    // The four edited columns, in grid order, with their captions.
    static const QStringList &fields();      // zdjk, xsr, ygs, jgs
    static const QStringList &captions();    // 最低折扣, 销售员, 验光师, 加工师

    Dataset rows;     // ID, spbh, ppmc, flbh, zdjk, xsr, ygs, jgs, mdbh (disabled products too)
    Dataset types;    // bh, mc of the categories (dictionary group 13), in code order

    void open();
    void refresh() { open(); }

    // The category whose rows the grid shows ("类型"); the first one after open().
    void setType(const QString &flbh) { m_type = flbh; }
    QString type() const { return m_type; }
    QList<int> shownRows() const;   // dataset rows of the chosen category

    // The check before a row is posted: empty when every value lies in 0..1.
    static QString check(const QVariant &value);
    // Sets a value of a row (rights "修改" on the first edit of a row); false with the message
    // when refused.
    bool setValue(int row, const QString &field, const QVariant &value, QString *message);
    // "复制最低折扣" ...: the value of row `from` into every shown row; false when refused.
    bool copyColumn(int from, const QString &field, QString *message);
    // "保存(C)": post and apply as one unit; "保存成功" / "保存失败" (reason for the log).
    bool save(QString *message, QString *reason);

private:
    RightCheck m_have;
    SqlWhere m_clause;
    QString m_type;
};

} // namespace vx::pricing
