/*
 * Holds the data rules for announcements and their stores and files. Announcements runs standalone
 * queries and statements on one connection: the filtered list, the scrolling and unconfirmed
 * lines, deletion, read confirmation, readers and author. AnnouncementDoc keeps one announcement
 * in four datasets: header, recipients, attachments and the stores still available. Edits stay in
 * those datasets until save() or publish() applies the first three in one call with follow-up
 * statements. AttachmentTransfer runs a FileTransfer job on a worker thread over its own
 * connection, made by the factory set through setTransferConnectionFactory, and reports back
 * through finished().
 */
#include "workspace/announcements.h"

#include "app/routines.h"
#include "data/dataerror.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <algorithm>

namespace vx {

using namespace Qt::StringLiterals;

namespace {

// The text form stored in INDATE.
QString timeText(const QDateTime &t)
{
    return t.toString(u"yyyy-MM-dd hh:mm:ss"_s);
}

// Produces the title, " - ", then the effective date as yyyy-MM-dd.
QString lineOf(const Dataset &ds, int row)
{
    return ds.value(row, u"GGBT"_s).toString() + u" - "_s
        + ds.value(row, u"SXRQ"_s).toDate().toString(u"yyyy-MM-dd"_s);
}

// Sorts high to low and drops repeats, e.g. {2, 5, 2, 0} becomes {5, 2, 0}, so deleting rows in
// this order never shifts a row still to come.
QList<int> descending(QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The factory can be set and read from different threads, so it is guarded. Readers get a copy and
// call it outside the lock.
QMutex g_factoryMutex;
ConnectionFactory g_factory;

ConnectionFactory transferConnectionFactory()
{
    QMutexLocker lock(&g_factoryMutex);
    return g_factory;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Announcements

const QStringList &Announcements::types()
{
    // The order here is the order the combo boxes offer.
    static const QStringList t = {u"政府公文"_s, u"人事变动"_s, u"普通通知"_s, u"重要通知"_s,
                                  u"功能更新"_s, u"需求反馈"_s, u"操作说明"_s};
    return t;
}

const QStringList &Announcements::importances()
{
    static const QStringList t = {u"一般"_s, u"普通"_s, u"重要"_s};
    return t;
}

// Accepts any variant convertible to int, so "1" and 1 both give 已发布. Null, non-numeric or other
// numbers give 未知.
QString Announcements::stateText(const QVariant &zt)
{
    bool ok = false;
    const int v = zt.toInt(&ok);
    if (ok && v == 0)
        return u"未发布"_s;
    if (ok && v == 1)
        return u"已发布"_s;
    return u"未知"_s;
}

// A published announcement counts for a store when the store wrote it, with no date limit, or when
// it is addressed to the store and today lies between SXRQ and JZRQ inclusive. Both parameters are
// used twice.
SqlWhere Announcements::currentFor(const QString &store, const QDate &today)
{
    return SqlWhere(u"a.ZT = 1 and (a.MDBH = :gstore or a.ID in (select t.ID from VX_GGMD t "
                    u"inner join VX_GG h on t.ID = h.ID where t.mdbh = :gstore "
                    u"and h.SXRQ <= :gtoday and h.JZRQ >= :gtoday))"_s,
                    {{u"gstore"_s, store}, {u"gtoday"_s, today}});
}

// Builds a LIKE pattern for the whole tag. For example " ab_1 " becomes "[AB_1]", and escaping
// with '!' gives "%[AB!_1]%", which matches the escape '!' clause of the query.
QString Announcements::readTagPattern(const QString &userCode)
{
    QString tag = u'[' + userCode.trimmed().toUpper() + u']';
    QString escaped;
    for (const QChar c : tag) {
        if (c == u'!' || c == u'%' || c == u'_')
            escaped += u'!';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

QStringList Announcements::scrollingLines(const QString &store, const QDate &today)
{
    // Returns at most five lines, the latest effective date first, or a single placeholder line
    // when there are none.
    Dataset ds(m_conn, u"select a.ID, a.GGBT, a.SXRQ from VX_GG a where 1=1"_s);
    ds.appendWhere(currentFor(store, today));
    ds.appendSql(u"order by a.SXRQ desc, a.INDATE desc limit 5"_s);
    ds.open();
    QStringList lines;
    for (int r = 0; r < ds.rowCount(); ++r)
        lines << lineOf(ds, r);
    if (lines.isEmpty())
        lines << u"暂无公告内容！"_s;
    return lines;
}

QString Announcements::unconfirmedLine(const QString &store, const QString &userCode,
                                       const QDate &today)
{
    // Only the recipient row of the user's own store counts: that is the row his
    // confirmation writes to. The whole "[code]" tag must occur, so "01" is not taken for
    // having read because "[1001]" did.
    Dataset ds(m_conn, u"select a.ID, a.GGBT, a.SXRQ from VX_GG a "
                       u"inner join VX_GGMD cc on cc.ID = a.ID where 1=1"_s);
    ds.appendWhere(currentFor(store, today));
    // Both sides are upper-cased, and a null YDXX counts as empty, so a recipient row nobody has
    // confirmed always matches.
    ds.appendWhere(SqlWhere(u"cc.mdbh = :rstore and upper(coalesce(cc.YDXX, '')) "
                            u"not like :rtag escape '!'"_s,
                            {{u"rstore"_s, store}, {u"rtag"_s, readTagPattern(userCode)}}));
    ds.appendSql(u"order by a.SXRQ desc, a.INDATE desc limit 1"_s);
    ds.open();
    // An empty string means nothing is left unread.
    return ds.isEmpty() ? QString() : lineOf(ds, 0);
}

// The SQL and parameters are rebuilt each time, so conditions from an earlier search never pile
// up.
void Announcements::openList(Dataset &list, const AnnouncementFilter &filter, const QString &store,
                             const QDate &today)
{
    list.close();
    list.clearParams();
    list.setSql(u"select a.ID, a.DJBH, a.GGBT, a.GGLX, a.ZYCD, a.SXRQ, a.GGTS, a.ZT, "
                u"case a.ZT when 0 then '未发布' when 1 then '已发布' else '未知' end as ZTMC, "
                u"a.CZY, a.MDBH, a.INDATE, a.GGLR from VX_GG a where 1=1"_s);
    if (!filter.number.trimmed().isEmpty())
        list.appendWhere(SqlWhere::equals(u"a.DJBH"_s, filter.number.trimmed()));
    // Any other value, such as the -1 for "all", adds no state condition.
    if (filter.state == 0 || filter.state == 1)
        list.appendWhere(SqlWhere::equals(u"a.ZT"_s, filter.state));
    if (!filter.titleLike.trimmed().isEmpty())
        list.appendWhere(SqlWhere::contains(u"a.GGBT"_s, filter.titleLike.trimmed()));
    const QString all = u"全部"_s;
    if (!filter.type.isEmpty() && filter.type != all)
        list.appendWhere(SqlWhere::equals(u"a.GGLX"_s, filter.type));
    if (!filter.importance.isEmpty() && filter.importance != all)
        list.appendWhere(SqlWhere::equals(u"a.ZYCD"_s, filter.importance));
    // Written here, or addressed here and already effective whatever the days kept.
    list.appendWhere(SqlWhere(u"a.MDBH = :lstore or a.ID in (select t.ID from VX_GGMD t "
                              u"inner join VX_GG h on t.ID = h.ID where t.mdbh = :lstore "
                              u"and h.SXRQ <= :ltoday)"_s,
                              {{u"lstore"_s, store}, {u"ltoday"_s, today}}));
    list.appendSql(u"order by a.ZT, a.INDATE, a.ZYCD desc"_s);
    // With no update table the list is never written back. ID is its key.
    list.setUpdateTable({});
    list.setKeyFields({u"ID"_s});
    list.open();
}

// A null or non-numeric ZT converts to 0, which counts as unpublished and so may be deleted.
bool Announcements::mayDelete(const QVariant &zt, bool admin)
{
    return admin || zt.toInt() != 1;
}

// Deletes the header, recipient and file rows in one apply with no datasets. Only database rows
// are touched here.
void Announcements::remove(const QString &id)
{
    const QVariantMap p{{u"id"_s, id}};
    m_conn->apply({}, {FollowUp::statement(u"delete from VX_GG where ID = :id"_s, p),
                       FollowUp::statement(u"delete from VX_GGMD where ID = :id"_s, p),
                       FollowUp::statement(u"delete from VX_GGWJ where ID = :id"_s, p)});
}

// Appends ";[CODE]Name" to YDXX and ";yyyyMMddhhmmss" to YDXXBZ on this store's recipient row.
// Returns false when no row matched, i.e. the store is not a recipient.
bool Announcements::confirmReading(const QString &id, const QString &store, const QString &userCode,
                                   const QString &userName, const QDateTime &serverTime)
{
    Dataset ds(m_conn, u"update VX_GGMD set YDXX = coalesce(YDXX, '') || :entry, "
                       u"YDXXBZ = coalesce(YDXXBZ, '') || :stamp where ID = :id and mdbh = :store"_s);
    ds.setParam(u"entry"_s, u";["_s + userCode + u']' + userName);
    ds.setParam(u"stamp"_s, u';' + serverTime.toString(u"yyyyMMddhhmmss"_s));
    ds.setParam(u"id"_s, id);
    ds.setParam(u"store"_s, store);
    return ds.exec() > 0;
}

// Each entry reads "[CODE]Name-StoreName". Because every entry begins with ';', the split skips
// empty pieces, and rows with a null YDXX are left out.
QStringList Announcements::readers(const QString &id)
{
    Dataset ds(m_conn, u"select g.YDXX, g.mdmc from VX_GGMD g where g.ID = :id "
                       u"and g.YDXX is not null order by g.mdbh"_s);
    ds.setParam(u"id"_s, id);
    ds.open();
    QStringList lines;
    for (int r = 0; r < ds.rowCount(); ++r) {
        const QString store = ds.value(r, u"mdmc"_s).toString();
        const QStringList entries = ds.value(r, u"YDXX"_s).toString().split(u';', Qt::SkipEmptyParts);
        for (const QString &e : entries)
            lines << e + u'-' + store;
    }
    return lines;
}

// Returns "(code)name" for the user, then "(code)name" for the store. Thanks to the left joins a
// name may be empty, and both texts are empty when the id is unknown.
QStringList Announcements::authorOf(const QString &id)
{
    Dataset ds(m_conn, u"select b.CZY, b.MDBH, c.yhmc, d.mdmc from VX_GG b "
                       u"left join VX_xtyh c on b.CZY = c.yhbh left join VX_mdzl d on b.MDBH = d.mdbh "
                       u"where b.ID = :id"_s);
    ds.setParam(u"id"_s, id);
    ds.open();
    if (ds.isEmpty())
        return {QString(), QString()};
    return {u'(' + ds.value(0, u"CZY"_s).toString() + u')' + ds.value(0, u"yhmc"_s).toString(),
            u'(' + ds.value(0, u"MDBH"_s).toString() + u')' + ds.value(0, u"mdmc"_s).toString()};
}

// ---------------------------------------------------------------------------------------------
// AnnouncementDoc

AnnouncementDoc::AnnouncementDoc(Connection *connection)
    : header(connection, u"select * from VX_GG where ID = :id"_s),
      recipients(connection, u"select * from VX_GGMD where ID = :id order by mdbh"_s),
      attachments(connection, u"select * from VX_GGWJ where ID = :id order by INDATE, WJMC"_s),
      available(connection,
                u"select a.mdbh, a.mdmc, b.fgroupcaption from VX_mdzl a "
                u"left join VX_QY b on a.qy = b.ftreekeyid "
                u"inner join VX_xtmd c on a.mdbh = c.mdbh "
                u"where a.ty = 'N' and c.cx = 'Y' and upper(c.yhbh) = :yhbh "
                u"and a.mdbh not in (select g.mdbh from VX_GGMD g where g.ID = :id "
                u"and g.mdbh is not null) order by a.mdbh"_s),
      m_conn(connection)
{
    // Header rows are keyed by ID. Recipient and file rows are keyed by their own mxID, which
    // choose and addAttachment fill with a fresh GUID. The available set has no update table and
    // is never stored.
    header.setUpdateTable(u"VX_GG"_s);
    header.setKeyFields({u"ID"_s});
    recipients.setUpdateTable(u"VX_GGMD"_s);
    recipients.setKeyFields({u"mxID"_s});
    attachments.setUpdateTable(u"VX_GGWJ"_s);
    attachments.setKeyFields({u"mxID"_s});
}

// Available lists only active stores (ty 'N') that the user may see (cx 'Y', upper-cased user
// code) and that are not already stored as recipients of this id.
void AnnouncementDoc::openDetails(const QString &id, const QString &userCode)
{
    recipients.setParam(u"id"_s, id);
    recipients.open();
    attachments.setParam(u"id"_s, id);
    attachments.open();
    available.setParam(u"id"_s, id);
    available.setParam(u"yhbh"_s, userCode.trimmed().toUpper());
    available.open();
}

// When no header row is found it returns false and leaves the detail sets as they were.
bool AnnouncementDoc::load(const QString &id, const QString &userCode)
{
    header.setParam(u"id"_s, id);
    header.open();
    if (header.isEmpty())
        return false;
    openDetails(id, userCode);
    return true;
}

// Opening with a fresh GUID returns no rows, so the one inserted row is the whole header. It is
// posted only into the dataset and reaches the database on save or publish. The effective date
// defaults to the server date and the state to 0. The new id opens empty recipients and
// attachments and lists every permitted store as available.
void AnnouncementDoc::create(const QString &userCode, const QString &store,
                             const QDateTime &serverNow, const QString &number)
{
    const QString id = NewGuidId();
    header.setParam(u"id"_s, id);
    header.open();
    header.insert();
    header.setValue(u"ID"_s, id);
    header.setValue(u"INDATE"_s, timeText(serverNow));
    header.setValue(u"CZY"_s, userCode);
    header.setValue(u"DJBH"_s, number);
    header.setValue(u"SXRQ"_s, serverNow.date());
    header.setValue(u"MDBH"_s, store);
    header.setValue(u"ZT"_s, 0);
    header.post();
    openDetails(id, userCode);
}

// Gives an empty id when the header is not open or has no row.
QString AnnouncementDoc::id() const
{
    return header.isOpen() && !header.isEmpty() ? header.value(u"ID"_s).toString() : QString();
}

// Gives 0 (unpublished) when the header is not open or has no row.
int AnnouncementDoc::state() const
{
    return header.isOpen() && !header.isEmpty() ? header.value(u"ZT"_s).toInt() : 0;
}

void AnnouncementDoc::choose(const QList<int> &availableRows)
{
    // Seeded with the current recipients and grown as stores are added, so a store is never added
    // twice, even when the same row is passed twice.
    QSet<QString> chosen;
    for (int r = 0; r < recipients.rowCount(); ++r)
        chosen.insert(recipients.value(r, u"mdbh"_s).toString());
    const QString announcement = id();
    // Removing from the bottom keeps the lower row numbers valid.
    for (int row : descending(availableRows)) {
        if (row < 0 || row >= available.rowCount())
            continue;
        const QString store = available.value(row, u"mdbh"_s).toString();
        if (chosen.contains(store))
            continue;
        chosen.insert(store);
        const QVariant name = available.value(row, u"mdmc"_s);
        const QVariant region = available.value(row, u"fgroupcaption"_s);
        recipients.insert();
        recipients.setValue(u"mxID"_s, NewGuidId());
        recipients.setValue(u"ID"_s, announcement);
        recipients.setValue(u"mdbh"_s, store);
        recipients.setValue(u"mdmc"_s, name);
        recipients.setValue(u"fgroupcaption"_s, region);
        recipients.post();
        // remove() acts on the current row, so the row is selected first.
        available.setCurrentRow(row);
        available.remove();
    }
}

// The reverse of choose: each picked recipient row is copied back into available and then removed.
void AnnouncementDoc::unchoose(const QList<int> &recipientRows)
{
    for (int row : descending(recipientRows)) {
        if (row < 0 || row >= recipients.rowCount())
            continue;
        const QVariant store = recipients.value(row, u"mdbh"_s);
        const QVariant name = recipients.value(row, u"mdmc"_s);
        const QVariant region = recipients.value(row, u"fgroupcaption"_s);
        available.insert();
        available.setValue(u"mdbh"_s, store);
        available.setValue(u"mdmc"_s, name);
        available.setValue(u"fgroupcaption"_s, region);
        available.post();
        recipients.setCurrentRow(row);
        recipients.remove();
    }
}

// Pending control edits are posted first, so the checks see them. Returns the first failing
// message in this order, or an empty string when all pass.
QString AnnouncementDoc::checkSave(const QDate &today)
{
    if (header.state() == Dataset::State::Edit || header.state() == Dataset::State::Insert)
        header.post();
    // An announcement without its number would be stored with an empty DJBH.
    if (header.value(u"DJBH"_s).toString().trimmed().isEmpty())
        return u"公告号不能为空！"_s;
    const QDate effective = header.value(u"SXRQ"_s).toDate();
    // For example, an effective date of yesterday is refused, while today passes.
    if (!effective.isValid() || effective < today)
        return u"生效日期不能小于今天！"_s;
    if (header.value(u"GGBT"_s).toString().trimmed().isEmpty()
        || header.value(u"GGLR"_s).toString().trimmed().isEmpty())
        return u"公告标题号或公告内容不能为空！"_s;
    if (header.value(u"GGTS"_s).toString().trimmed().isEmpty()
        || header.value(u"ZYCD"_s).toString().trimmed().isEmpty())
        return u"保留天数或重要程度不能为空！"_s;
    if (recipients.rowCount() == 0)
        return u"没有选择门店！"_s;
    return {};
}

// Sets JZRQ to SXRQ plus GGTS days, e.g. 7 days kept ends seven days after the effective date. A
// null or blank GGTS counts as 1, and non-numeric text converts to 0, which gives the effective
// date itself. JZRQ is written only when it differs, and any pending edit is posted.
void AnnouncementDoc::stampEnd()
{
    if (header.isEmpty())
        return;
    const QDate effective = header.value(u"SXRQ"_s).toDate();
    const QVariant kept = header.value(u"GGTS"_s);
    const qint64 days = kept.isNull() || kept.toString().trimmed().isEmpty() ? 1 : kept.toLongLong();
    const QDate end = effective.isValid() ? effective.addDays(days) : QDate();
    if (header.value(u"JZRQ"_s).toDate() != end)
        header.setValue(u"JZRQ"_s, end.isValid() ? QVariant(end) : QVariant());
    if (header.state() != Dataset::State::Browse)
        header.post();
}

void AnnouncementDoc::save()
{
    // Runs first, so the stored end date always matches the days kept.
    stampEnd();
    // SP_GG_Draft refuses (and so rolls back) the save when someone published it meanwhile.
    m_conn->apply({&header, &recipients, &attachments},
                  {FollowUp::call(u"SP_GG_Draft"_s, {{u"ID"_s, id()}})});
}

void AnnouncementDoc::publish()
{
    // Publishing applies the same draft check, then sets ZT 1 in the same apply call.
    stampEnd();
    const QString announcement = id();
    m_conn->apply({&header, &recipients, &attachments},
                  {FollowUp::call(u"SP_GG_Draft"_s, {{u"ID"_s, announcement}}),
                   FollowUp::statement(u"update VX_GG set ZT = 1 where ID = :id"_s,
                                       {{u"id"_s, announcement}})});
    // ZT was changed by a statement and not by the dataset, so the header is read again to show
    // it.
    header.refresh();
}

// For example, wjmc "C:\a\b" becomes "C:/a/b", then "b", and wjlx "pdf" becomes ".pdf", giving
// "b.pdf". A name that ends up empty, ".", or ".." becomes "附件" plus the extension.
QString AnnouncementDoc::saveName(const QString &wjmc, const QString &wjlx)
{
    // The stored texts come from whoever uploaded the file; only the last piece of either is a
    // name, so a row cannot steer the save dialog into another folder.
    auto lastPiece = [](QString t) {
        t.replace(u'\\', u'/');
        t = t.mid(t.lastIndexOf(u'/') + 1);
        t = t.mid(t.lastIndexOf(u':') + 1);
        return t.trimmed();
    };
    QString ext = lastPiece(wjlx);
    if (!ext.isEmpty() && !ext.startsWith(u'.'))
        ext.prepend(u'.');
    if (ext == u"."_s || ext == u".."_s)
        ext.clear();
    QString base = lastPiece(wjmc);
    if (base == u"."_s || base == u".."_s)
        base.clear();
    const QString name = base + ext;
    return base.isEmpty() ? u"附件"_s + ext : name;
}

// The key is 32 upper-case hex digits of the MD5 of the name plus a seconds timestamp, so the same
// name in the same second gives the same key.
QString AnnouncementDoc::fileKey(const QString &baseName, const QDateTime &serverTime)
{
    const QByteArray text = (baseName + serverTime.toString(u"yyyyMMddhhmmss"_s)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper());
}

// This only records the file row. For "a.b.txt" WJMC is "a.b" and WJLX ".txt", and WJDX holds the
// size in bytes as text.
void AnnouncementDoc::addAttachment(const QString &localFile, const QString &fileKey,
                                    const QString &userCode, const QDateTime &serverNow)
{
    const QFileInfo fi(localFile);
    attachments.insert();
    attachments.setValue(u"mxID"_s, NewGuidId());
    attachments.setValue(u"ID"_s, id());
    attachments.setValue(u"WJID"_s, fileKey);
    attachments.setValue(u"WJMC"_s, fi.completeBaseName());
    attachments.setValue(u"WJLX"_s, fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix());
    attachments.setValue(u"WJDX"_s, QString::number(fi.size()));
    attachments.setValue(u"INDATE"_s, timeText(serverNow));
    attachments.setValue(u"CZY"_s, userCode);
    attachments.post();
}

// Only dataset rows are removed. Out-of-range rows are skipped.
void AnnouncementDoc::removeAttachments(const QList<int> &rows)
{
    for (int row : descending(rows)) {
        if (row < 0 || row >= attachments.rowCount())
            continue;
        attachments.setCurrentRow(row);
        attachments.remove();
    }
}

// ---------------------------------------------------------------------------------------------
// Background transfers

void setTransferConnectionFactory(ConnectionFactory factory)
{
    // Replaced under the same mutex that transferConnectionFactory reads under.
    QMutexLocker lock(&g_factoryMutex);
    g_factory = std::move(factory);
}

namespace {
// Written by the worker thread and read by the finished handler. The shared pointer keeps it alive
// for whichever ends last.
struct Outcome {
    bool ok = false;
    QString error;
};
} // namespace

void AttachmentTransfer::start(std::function<bool(FileTransfer &)> job)
{
    // Set before anything can fail, and cleared only by the finished handler below.
    m_running = true;
    auto outcome = std::make_shared<Outcome>();
    // The connection is made here, on the starting thread, and from then on used by the worker
    // thread alone.
    std::shared_ptr<Connection> conn;
    try {
        const ConnectionFactory factory = transferConnectionFactory();
        if (factory)
            conn = factory();
    } catch (const DataError &e) {
        outcome->error = e.message();
    }
    // Without a connection the thread still starts but returns at once, so the failure still
    // arrives through finished().
    if (!conn && outcome->error.isEmpty())
        outcome->error = u"没有可用的后台数据连接"_s;
    // The thread captures values only: the window that started it may be gone when it ends.
    QThread *thread = QThread::create([job = std::move(job), outcome, conn]() mutable {
        if (!conn)
            return;
        try {
            FileTransfer transfer(conn.get());
            outcome->ok = job(transfer);
            if (!outcome->ok)
                outcome->error = transfer.lastError();
        } catch (const DataError &e) {
            outcome->error = e.message();
        } catch (const std::exception &e) {
            outcome->error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            outcome->error = u"未知错误"_s;
        }
        conn.reset();   // the session closes here, not on the starting thread
    });
    // Since the context object is this, the handler is dropped if this object is destroyed first,
    // and otherwise runs in this object's thread.
    connect(thread, &QThread::finished, this, [this, outcome] {
        m_running = false;
        emit finished(outcome->ok, outcome->error);
    });
    // The thread deletes itself once it has finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void AttachmentTransfer::startUpload(const QString &localFile, const QString &serverFolder,
                                     const QString &serverName)
{
    // [=] copies the strings, so they outlive the caller.
    start([=](FileTransfer &t) { return t.upload(localFile, serverFolder, serverName); });
}

void AttachmentTransfer::startDownload(const QString &serverPath, const QString &localFile)
{
    start([=](FileTransfer &t) { return t.download(serverPath, localFile); });
}

} // namespace vx
