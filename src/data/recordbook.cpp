/*
 * Builds a record book over one Dataset (rows) from a RecordSpec: the constructor sets the update
 * table, key, read-only fields, stamps and a before-post hook that checks required fields, runs
 * the caller's beforePost and fills mnemonic fields. select composes the SQL from a base text, a
 * condition and the spec's order, and remembers them for reopen. openList adds store scope and
 * status filter, openRecord loads one record by key or starts a new one, and append checks rights
 * and draws a document number before inserting. save hands the dataset to saveShowing, then reads
 * the server-filled stamp columns back without logging a change.
 */
#include "data/recordbook.h"

#include "app/log.h"
#include "app/pinyin.h"
#include "app/routines.h"
#include "data/dataerror.h"
#include "data/rights.h"
#include "data/services.h"
#include "data/session.h"
#include "data/showing.h"

namespace vx {

namespace {
QList<Stamp> stamps(const QString &by, int length)
{
    // Time columns take server time; the by columns take the given fill, limited to length
    // characters.
    return {{QStringLiteral("in_time"), Stamp::Insert, QStringLiteral("time"), 0},
            {QStringLiteral("in_by"), Stamp::Insert, by, length},
            {QStringLiteral("up_time"), Stamp::Update, QStringLiteral("time"), 0},
            {QStringLiteral("up_by"), Stamp::Update, by, length}};
}


QString expand(QString text, const QString &seq)
{
    // {seq} becomes the given sequence (empty when none is passed) and {store} the session's store
    // code.
    text.replace(QStringLiteral("{seq}"), seq);
    text.replace(QStringLiteral("{store}"), Session::current().storeCode);
    return text;
}
} // namespace

bool Check::fails(const QVariant &v) const
{
    switch (rule) {
    case NotBlank: return v.isNull() || v.toString().trimmed().isEmpty();
    case NotNull: return v.isNull();
    // A value that does not convert to a number counts as 0 and fails.
    case Positive: return v.isNull() || v.toLongLong() <= 0;
    }
    return false;
}

QList<Stamp> userStamps(int length) { return stamps(QStringLiteral("user"), length); }
QList<Stamp> nameStamps(int length) { return stamps(QStringLiteral("name"), length); }

QStringList statusItems()
{
    return {QStringLiteral("已启用"), QStringLiteral("已停用"), QStringLiteral("全   部")};
}

SqlWhere statusClause(const QString &status)
{
    // The first status item keeps rows with ty 'N', the second rows with ty 'Y'; any other text,
    // the third item included, adds no condition.
    if (status == QStringLiteral("已启用"))
        return SqlWhere(QStringLiteral("ty = 'N'"));
    if (status == QStringLiteral("已停用"))
        return SqlWhere(QStringLiteral("ty = 'Y'"));
    return {};
}

QString loginStoreSeq()
{
    QString seq;
    runLogged(QStringLiteral("取编号失败"), [&] { seq = StoreNumber(Session::current().storeCode); });
    // An empty result means no sequence; append then refuses to add a row.
    return seq;
}

RecordBook::RecordBook(Connection *c, RecordSpec spec) : rows(c), m_spec(std::move(spec))
{
    rows.setUpdateTable(m_spec.table);
    rows.setKeyFields({m_spec.key});
    rows.setReadOnlyFields(m_spec.readOnly);
    rows.setStamps(m_spec.stamps);
    rows.onBeforePost([this](Dataset &ds) {
        // Checks run in spec order and the first failure throws its message, so neither beforePost
        // nor the mnemonic fill runs.
        for (const Check &c : std::as_const(m_spec.required))
            if (c.fails(ds.value(c.field)))
                throw DataError(c.message);
        if (beforePost)
            beforePost(ds);
        // Runs after the caller's hook so codes follow the source values as finally posted.
        for (const auto &[target, source] : std::as_const(m_spec.mnemonics))
            ds.setValue(target, MnemonicCode(ds.value(source).toString()));
    });
}

SqlWhere RecordBook::scopeClause() const
{
    const Session &s = Session::current();
    switch (m_spec.scope) {
    case RecordSpec::NoScope: return {};
    // A menu set for scoping overrides the spec's menu.
    case RecordSpec::ByMenu: return rights().storeClause(m_scopeMenu.isEmpty() ? m_spec.menu : m_scopeMenu);
    case RecordSpec::StoreScope: return s.storeScope;
    case RecordSpec::StoreScopeButAdmin: return s.isAdmin() ? SqlWhere() : s.storeScope;
    case RecordSpec::ByMenuButAdmin:
        return s.isAdmin() ? SqlWhere() : rights().storeClause(m_scopeMenu.isEmpty() ? m_spec.menu : m_scopeMenu);
    }
    return {};
}

void RecordBook::select(const QString &base, const SqlWhere &where)
{
    m_lastBase = base;
    m_lastWhere = where;
    rows.close();
    // Dropping the old parameters keeps values from a previous condition out of the new query.
    rows.clearParams();
    rows.setSql(base);
    // appendWhere adds " and (condition)", so the base text must already end inside a where
    // clause; an empty condition adds nothing.
    rows.appendWhere(where);
    if (!m_spec.order.isEmpty())
        rows.appendSql(m_spec.order);
    rows.open();
}

void RecordBook::openList(const QString &status, const SqlWhere &extra)
{
    SqlWhere w = scopeClause();
    if (m_spec.statusFilter)
        w = statusClause(status) && w;
    select(m_spec.list, w && extra);
}

void RecordBook::reopen()
{
    select(m_lastBase, m_lastWhere);
}

bool RecordBook::openRecord(const QString &key)
{
    select(m_spec.record.isEmpty() ? m_spec.list : m_spec.record,
           SqlWhere::equals(m_spec.key, key.trimmed()));
    // An empty key finds no record, and a new one is started instead; the result is whether append
    // added it.
    if (key.trimmed().isEmpty())
        return append();
    rows.first();
    return !rows.isEmpty();
}

bool RecordBook::append()
{
    if (!rights().have(m_spec.menu, QStringLiteral("新建")))
        return false;
    QString number;
    if (m_spec.number.isSet()) {
        // The login store sequence is drawn only when the number pattern uses {seq}.
        const QString seq = m_spec.number.extra.contains(QStringLiteral("{seq}")) ? loginStoreSeq() : QString();
        if (m_spec.number.extra.contains(QStringLiteral("{seq}")) && seq.isEmpty())
            return false;
        if (!runLogged(QStringLiteral("取编号失败"), [&] {
                // The number is drawn before insert, so a failure here leaves no half-made row.
                number = GetNextDocNo(m_spec.number.prefix, m_spec.number.mode, expand(m_spec.number.extra, seq));
            }))
            return false;
    }
    rows.insert();
    rows.setValue(m_spec.key, NewGuidId());
    for (auto it = m_spec.defaults.cbegin(); it != m_spec.defaults.cend(); ++it)
        rows.setValue(it.key(), it.value().typeId() == QMetaType::QString ? QVariant(expand(it.value().toString(), {}))
                                                                        : it.value());
    if (m_spec.number.isSet())
        rows.setValue(m_spec.number.field, number);
    // A false afterAppend undoes the insert, so the dataset is left as before.
    if (afterAppend && !afterAppend()) {
        rows.cancel();
        return false;
    }
    return true;
}

bool RecordBook::beginEdit()
{
    // Already editing or inserting counts as success without a second edit().
    if (isEditing())
        return true;
    if (rows.isEmpty() || !rights().have(m_spec.menu, QStringLiteral("修改")))
        return false;
    rows.edit();
    return true;
}

bool RecordBook::save(bool quietSuccess)
{
    // Nothing to save when no edit is open and the change log is empty.
    if (!isEditing() && !rows.hasChanges())
        return false;
    if (!saveShowing({&rows}, saveFollowUps ? saveFollowUps() : QList<FollowUp>(), quietSuccess))
        return false;
    // The record is already saved here, so the stamp refresh's outcome is not part of the result.
    runLogged(QStringLiteral("刷新失败"), [this] { showStamps(); });
    return true;
}

void RecordBook::showStamps()
{
    QStringList cols;
    for (const Stamp &st : std::as_const(m_spec.stamps))
        if (rows.hasField(st.column))
            cols << st.column;
    if (cols.isEmpty() || rows.currentRow() < 0)
        return;
    // The literal "where 1=1" gives appendWhere's " and (...)" a clause to join.
    Dataset q(rows.connection(), QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from ")
                                     + m_spec.table + QStringLiteral(" where 1=1"));
    q.appendWhere(SqlWhere::equals(m_spec.key, currentKey()));
    q.open();
    if (q.isEmpty())
        return;
    QVariantMap values;
    for (const QString &c : std::as_const(cols))
        values.insert(c, q.value(0, c));
    // takeFetched stores the values as fetched, so the read-back leaves no change in the log.
    rows.takeFetched(values);
}

void RecordBook::cancel()
{
    if (isEditing())
        rows.cancel();
}

bool RecordBook::isEditing() const
{
    return vx::isEditing(rows);
}

QString RecordBook::currentKey() const
{
    // Empty when there is no current row.
    return rows.isEmpty() || rows.currentRow() < 0 ? QString() : rows.value(m_spec.key).toString();
}

} // namespace vx
