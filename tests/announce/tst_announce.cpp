// Announcement rules and SQL through the embedded engine, on SQLite and PostgreSQL: which
// announcements are current for a store, the reading confirmation and its check, the editor's
// save checks, deletion, and the attachment transfers of the background worker. Also the
// parsing of the online-clients list.
#include "announcefixture.h"

#include "data/dataerror.h"
#include "workspace/onlineclients.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace vx;
using namespace announcetest;

namespace {
// Fixed business date for the tests that take a date. Effective dates, days kept and the expected
// "yyyy-MM-dd" lines then never depend on the clock, and the stamps 20300615... below come from
// it.
const QDate kToday(2030, 6, 15);

// The embedded transport, telling when a file is moved.
class RecordingTransport : public Transport {
public:
    // Called, when set, before an upload or download is forwarded, on whatever thread runs the
    // request. attachmentRoundTrip uses it to count file operations and to catch any that run on
    // the UI thread.
    std::function<void()> onFileOp;
    // Passes every request unchanged to the inner local transport and returns its reply. Only the
    // "op" field is read, so other requests go through without calling the hook.
    QCborMap roundTrip(const QCborMap &request) override
    {
        const QString op = request.value(u"op"_s).toString();
        if (onFileOp && (op == u"upload"_s || op == u"download"_s))
            onFileOp();
        return m_inner->roundTrip(request);
    }

private:
    // Each RecordingTransport builds its own local transport when it is constructed and owns it.
    std::unique_ptr<Transport> m_inner = makeTransport({u"local"_s});
};

// Store code the tests act as. The cases compare it with the store that wrote an announcement and
// with the stores it is addressed to.
const QString kHere = u"MD001"_s;
} // namespace

// The data-driven tests get one row per entry of backends(), so each rule runs on every backend.
// m_dir holds the databases and test files for the whole run.
class TestAnnounce : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Closes the shared world once, after every test has finished with its connections.
    void cleanupTestCase() { vxtest::world().close(); }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // setUpBackends needs the temporary directory, so its validity is checked first.
        setUpBackends(m_dir);
    }

    // ---- current announcements --------------------------------------------------------

    void currentForStore_data()
    {
        // def is the connection definition of the backend the row runs on.
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("writtenAt");
        QTest::addColumn<QString>("addressedTo");
        QTest::addColumn<int>("startOffset");     // effective date - today, in days
        // A QVariant rather than an int, so a row can give a null days-kept value.
        QTest::addColumn<QVariant>("days");
        QTest::addColumn<bool>("published");
        QTest::addColumn<bool>("current");
        struct Case {
            const char *name;
            const char *written, *addressed;
            int start;
            QVariant days;
            bool published, current;
        };
        // A published announcement written at this store is current whatever its dates. One
        // addressed here is current from its effective date through effective date + days kept:
        // start -3 with 3 days is its last day, and start -4 is out. With no days kept the window
        // is one day, so -1 is in and -2 is out. An unpublished announcement, or one addressed
        // elsewhere, is never current.
        const QList<Case> cases = {
            {"written here, before its date", "MD001", "MD002", 5, 1, true, true},
            {"written here, long expired", "MD001", "MD002", -30, 1, true, true},
            {"written here, not published", "MD001", "MD001", 0, 1, false, false},
            {"addressed here, from tomorrow", "MD002", "MD001", 1, 10, true, false},
            {"addressed here, from today", "MD002", "MD001", 0, 1, true, true},
            {"addressed here, last day", "MD002", "MD001", -3, 3, true, true},
            {"addressed here, a day after", "MD002", "MD001", -4, 3, true, false},
            {"addressed here, no days kept, next day", "MD002", "MD001", -1, QVariant(), true, true},
            {"addressed here, no days kept, 2 days on", "MD002", "MD001", -2, QVariant(), true, false},
            {"addressed here, not published", "MD002", "MD001", 0, 5, false, false},
            {"addressed elsewhere", "MD002", "MD003", 0, 5, true, false},
        };
        // Rows are named "backend: case", so a failure names both.
        for (const Backend &b : backends())
            for (const Case &c : cases)
                QTest::newRow(qPrintable(b.name + u": "_s + QLatin1String(c.name)))
                    << b.def << QString::fromLatin1(c.written) << QString::fromLatin1(c.addressed)
                    << c.start << c.days << c.published << c.current;
    }

    void currentForStore()
    {
        QFETCH(QString, def);
        QFETCH(QString, writtenAt);
        QFETCH(QString, addressedTo);
        QFETCH(int, startOffset);
        QFETCH(QVariant, days);
        QFETCH(bool, published);
        QFETCH(bool, current);
        // Each row starts from a fresh connection and an empty announcement set, so rows never see
        // each other's data.
        auto c = openConnection(def);
        clearAnnouncements(*c);
        // The arguments are title, writing store, effective date, days kept, published flag and
        // recipient stores.
        addAnnouncement(*c, u"公告A"_s, writtenAt, kToday.addDays(startOffset), days, published,
                        {addressedTo});
        Announcements a(c.get());
        // The expected ticker line is the title, " - ", then the effective date.
        const QString line = u"公告A - "_s + kToday.addDays(startOffset).toString(u"yyyy-MM-dd"_s);
        // When nothing is current, the ticker gives one placeholder line rather than an empty
        // list.
        QCOMPARE(a.scrollingLines(kHere, kToday),
                 current ? QStringList{line} : QStringList{u"暂无公告内容！"_s});
        // The list shows what is written here or already effective here, whatever the days kept.
        Dataset list(c.get());
        a.openList(list, {}, kHere, kToday);
        // The list ignores the published flag and the days kept. "written here, not published" is
        // listed, and so is "a day after" (start -4), though neither is current. "from tomorrow"
        // (start 1) is not listed.
        const bool listed = writtenAt == kHere || (addressedTo == kHere && startOffset <= 0);
        QCOMPARE(list.rowCount(), listed ? 1 : 0);
    }

    // addBackendRows gives one row per backend, carrying only def.
    void scrollingShowsFiveNewestFirst_data() { addBackendRows(); }
    void scrollingShowsFiveNewestFirst()
    {
        QFETCH(QString, def);
        auto c = openConnection(def);
        clearAnnouncements(*c);
        // Seven announcements, effective today, yesterday and so on back to six days ago, all
        // written and addressed here.
        for (int i = 0; i < 7; ++i)
            addAnnouncement(*c, u"第%1条"_s.arg(i), kHere, kToday.addDays(-i), 1, true, {kHere});
        const QStringList lines = Announcements(c.get()).scrollingLines(kHere, kToday);
        QStringList expected;
        // Only the five latest by effective date are expected, today's first. The two oldest, i =
        // 5 and 6, are dropped.
        for (int i = 0; i < 5; ++i)
            expected << u"第%1条 - %2"_s.arg(i).arg(kToday.addDays(-i).toString(u"yyyy-MM-dd"_s));
        QCOMPARE(lines, expected);
    }

    // ---- reading confirmation ---------------------------------------------------------

    void readingCheck_data()
    {
        QTest::addColumn<QString>("def");
        // readers are the user codes that confirm, in order. asking is the code checked
        // afterwards.
        QTest::addColumn<QStringList>("readers");
        QTest::addColumn<QString>("asking");
        QTest::addColumn<bool>("unread");
        // A code matches only as a whole, so "01" is not found inside "1001". "_" and "%" in the
        // asked code act as plain characters, not patterns. "!" in a code matches itself.
        const QList<std::tuple<const char *, QStringList, QString, bool>> cases = {
            {"nobody read", {}, u"01"_s, true},
            {"01 is not 1001", {u"1001"_s}, u"01"_s, true},
            {"1001 read", {u"1001"_s}, u"1001"_s, false},
            {"01 read after 1001", {u"1001"_s, u"01"_s}, u"01"_s, false},
            {"lower case code", {u"ab"_s}, u"AB"_s, false},
            {"underscore is no wildcard", {u"AB1"_s}, u"A_1"_s, true},
            {"percent is no wildcard", {u"AB1"_s}, u"A%"_s, true},
            {"percent in a code that read", {u"A%"_s}, u"A%"_s, false},
            {"escape character in a code", {u"A!1"_s}, u"A!1"_s, false},
        };
        for (const Backend &b : backends())
            for (const auto &[name, readers, asking, unread] : cases)
                QTest::newRow(qPrintable(b.name + u": "_s + QLatin1String(name)))
                    << b.def << readers << asking << unread;
    }

    void readingCheck()
    {
        QFETCH(QString, def);
        QFETCH(QStringList, readers);
        QFETCH(QString, asking);
        QFETCH(bool, unread);
        auto c = openConnection(def);
        clearAnnouncements(*c);
        const QString id = addAnnouncement(*c, u"请阅读"_s, u"MD002"_s, kToday, 3, true, {kHere});
        Announcements a(c.get());
        for (const QString &r : readers)
            QVERIFY(a.confirmReading(id, kHere, r.toUpper(), u"某人"_s, QDateTime(kToday, QTime(8, 0))));
        // The expected result is "title - date" of an announcement this user has not confirmed at
        // this store, and an empty string once it is confirmed.
        QCOMPARE(a.unconfirmedLine(kHere, asking, kToday),
                 unread ? u"请阅读 - "_s + kToday.toString(u"yyyy-MM-dd"_s) : QString());
    }

    void confirmationRecordsAndAppends_data() { addBackendRows(); }
    void confirmationRecordsAndAppends()
    {
        QFETCH(QString, def);
        auto c = openConnection(def);
        clearAnnouncements(*c);
        // Addressed to two stores, so each store gets its own recipient row to confirm on.
        const QString id = addAnnouncement(*c, u"通知"_s, u"MD002"_s, kToday, 3, true,
                                           {kHere, u"MD002"_s});
        Announcements a(c.get());
        QVERIFY(a.confirmReading(id, kHere, u"1001"_s, u"张三"_s, QDateTime(kToday, QTime(8, 1, 2))));
        // A second confirmation by the same user is accepted and adds a second entry instead of
        // replacing the first.
        QVERIFY(a.confirmReading(id, kHere, u"1001"_s, u"张三"_s, QDateTime(kToday, QTime(9, 3, 4))));
        // Another store's unread row does not make this store's users unread.
        QCOMPARE(a.unconfirmedLine(kHere, u"1001"_s, kToday), QString());
        // MD002 is still unread for 1001, because confirmation is kept per store row.
        QVERIFY(!a.unconfirmedLine(u"MD002"_s, u"1001"_s, kToday).isEmpty());

        Dataset row(c.get(), u"select YDXX, YDXXBZ from VX_GGMD where ID = :id and mdbh = :m"_s);
        row.setParam(u"id"_s, id);
        row.setParam(u"m"_s, kHere);
        row.open();
        // Each confirmation appends ";[code]name" to YDXX and ";yyyyMMddhhmmss" to YDXXBZ.
        // Confirming at 08:01:02 and then 09:03:04 gives two entries in each, and each entry
        // starts with the separator.
        QCOMPARE(row.value(u"YDXX"_s).toString(), u";[1001]张三;[1001]张三"_s);
        QCOMPARE(row.value(u"YDXXBZ"_s).toString(), u";20300615080102;20300615090304"_s);
        // readers() gives one "[code]name-店store" entry per confirmation, duplicates kept, in the
        // order they were recorded.
        QCOMPARE(a.readers(id), (QStringList{u"[1001]张三-店MD001"_s, u"[1001]张三-店MD001"_s}));

        // A store that is no recipient records nothing and says so.
        QVERIFY(!a.confirmReading(id, u"MD003"_s, u"01"_s, u"李四"_s, QDateTime(kToday, QTime(8, 0))));
        // authorOf gives "(ADMIN)" followed by that user's name, then the writing store as
        // "(code)" followed by its name. authorName reads the user's name from the database, so
        // the expected text follows the fixture data.
        QCOMPARE(a.authorOf(id), (QStringList{u"(ADMIN)"_s + authorName(*c), u"(MD002)二店"_s}));
    }

    // ---- editor rules -----------------------------------------------------------------

    void saveChecks_data()
    {
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        // Each row breaks one field of an otherwise complete announcement and names the message
        // checkSave must return; "complete" expects the empty string. A title of spaces counts as
        // empty, and a null effective date fails the same check as yesterday's date.
        const QList<std::tuple<const char *, QString, QVariant, QString>> cases = {
            {"complete", {}, {}, {}},
            {"effective yesterday", u"SXRQ"_s, kToday.addDays(-1), u"生效日期不能小于今天！"_s},
            {"no effective date", u"SXRQ"_s, QVariant(), u"生效日期不能小于今天！"_s},
            {"blank title", u"GGBT"_s, u"  "_s, u"公告标题号或公告内容不能为空！"_s},
            {"no content", u"GGLR"_s, QVariant(), u"公告标题号或公告内容不能为空！"_s},
            {"no days kept", u"GGTS"_s, QVariant(), u"保留天数或重要程度不能为空！"_s},
            {"no importance", u"ZYCD"_s, u""_s, u"保留天数或重要程度不能为空！"_s},
            {"no store", u"stores"_s, {}, u"没有选择门店！"_s},
        };
        for (const Backend &b : backends())
            for (const auto &[name, field, value, message] : cases)
                QTest::newRow(qPrintable(b.name + u": "_s + QLatin1String(name)))
                    << b.def << field << value << message;
    }

    void saveChecks()
    {
        QFETCH(QString, def);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        auto c = openConnection(def);
        clearAnnouncements(*c);
        AnnouncementDoc doc(c.get());
        // create takes the user, store, time and number. A new document is in state 0, with its
        // effective date set to the given day.
        doc.create(u"ADMIN"_s, kHere, QDateTime(kToday, QTime(10, 0)), u"GG1"_s);
        QCOMPARE(doc.state(), 0);
        QCOMPARE(doc.header.value(u"SXRQ"_s).toDate(), kToday);
        doc.header.setValue(u"GGBT"_s, u"标题"_s);
        doc.header.setValue(u"GGLR"_s, u"内容"_s);
        doc.header.setValue(u"GGTS"_s, 3);
        doc.header.setValue(u"ZYCD"_s, u"重要"_s);
        // The stores ADMIN may query and that are open: MD001 and MD002.
        QCOMPARE(doc.available.rowCount(), 2);
        // The repeated index 1 checks that choosing a store twice still gives two recipients, not
        // three. The "stores" row chooses nothing.
        if (field != u"stores"_s)
            doc.choose({0, 1, 1});
        else if (!field.isEmpty())
            doc.choose({});
        // The field under test is overwritten only after the stores are chosen. The "complete" and
        // "stores" rows keep the header as filled above.
        if (!field.isEmpty() && field != u"stores"_s)
            doc.header.setValue(field, value);
        // checkSave takes the business date, so "effective yesterday" is judged against kToday.
        QCOMPARE(doc.checkSave(kToday), message);
        if (!message.isEmpty())
            return;
        // Saving turns the chosen stores into recipients. Both open stores were chosen, so none
        // stays available.
        doc.save();
        QCOMPARE(doc.recipients.rowCount(), 2);
        QCOMPARE(doc.available.rowCount(), 0);
        AnnouncementDoc again(c.get());
        // Loading with "admin" in lower case succeeds as well as with "ADMIN" below.
        QVERIFY(again.load(doc.id(), u"admin"_s));
        QCOMPARE(again.recipients.rowCount(), 2);
        // Recipient rows carry the caption of the store's group.
        QCOMPARE(again.recipients.value(0, u"fgroupcaption"_s).toString(), u"华东"_s);
        // The end date JZRQ is the effective date plus the days kept: 2030-06-15 + 3 = 2030-06-18.
        QCOMPARE(again.header.value(u"JZRQ"_s).toDate(), kToday.addDays(3));
        QCOMPARE(again.available.rowCount(), 0);
        // "<" gives a store back; saving removes its recipient row.
        again.unchoose({0});
        // unchoose moves recipient row 0 back to the available stores; the next save deletes its
        // recipient row.
        QCOMPARE(again.available.rowCount(), 1);
        again.save();
        AnnouncementDoc third(c.get());
        // A fresh load from the database shows the change persisted: one recipient, and the
        // returned store available again.
        QVERIFY(third.load(doc.id(), u"ADMIN"_s));
        QCOMPARE(third.recipients.rowCount(), 1);
        QCOMPARE(third.available.rowCount(), 1);
    }

    void publishAndDelete_data() { addBackendRows(); }
    void publishAndDelete()
    {
        QFETCH(QString, def);
        auto c = openConnection(def);
        clearAnnouncements(*c);
        // An unpublished draft, written and addressed here, so the test can publish it.
        const QString id = addAnnouncement(*c, u"草稿"_s, kHere, kToday, 2, false, {kHere});
        AnnouncementDoc doc(c.get());
        QVERIFY(doc.load(id, u"ADMIN"_s));
        QVERIFY(!doc.isPublished());
        doc.publish();
        QVERIFY(doc.isPublished());
        QCOMPARE(Announcements::stateText(doc.header.value(u"ZT"_s)), u"已发布"_s);

        // mayDelete takes a state and a flag: state 0 may always be deleted, and state 1 only with
        // the flag set.
        QVERIFY(Announcements::mayDelete(0, false));
        QVERIFY(!Announcements::mayDelete(1, false));
        QVERIFY(Announcements::mayDelete(1, true));
        // A state with no known text maps to a fallback text rather than failing.
        QCOMPARE(Announcements::stateText(7), u"未知"_s);

        // The test binary serves as an existing file. Posting and applying the row puts an
        // attachment row in VX_GGWJ before remove runs.
        doc.addAttachment(QCoreApplication::applicationFilePath(), u"K1"_s, u"ADMIN"_s,
                          QDateTime(kToday, QTime(8, 0)));
        doc.attachments.post();
        c->apply({&doc.attachments});
        // remove must clear the header, its recipient rows and its attachment rows; each of the
        // three tables is counted by ID.
        Announcements(c.get()).remove(id);
        for (const QString &table : {u"VX_GG"_s, u"VX_GGMD"_s, u"VX_GGWJ"_s}) {
            Dataset left(c.get(), u"select count(*) as n from "_s + table + u" where ID = :id"_s);
            left.setParam(u"id"_s, id);
            left.open();
            QCOMPARE(left.value(u"n"_s).toInt(), 0);
        }
    }

    void staleEditorCannotChangePublished_data() { addBackendRows(); }
    void staleEditorCannotChangePublished()
    {
        QFETCH(QString, def);
        auto c = openConnection(def);
        clearAnnouncements(*c);
        const QString id = addAnnouncement(*c, u"原标题"_s, kHere, kToday, 2, false, {kHere});
        // Both editors load the same unpublished announcement before the first one publishes it.
        AnnouncementDoc first(c.get()), second(c.get());
        QVERIFY(first.load(id, u"ADMIN"_s));
        QVERIFY(second.load(id, u"ADMIN"_s));
        first.publish();
        second.header.setValue(u"GGBT"_s, u"过时的修改"_s);
        second.choose({0});
        // The second editor's copy is out of date, so save and publish both throw DataError. The
        // query below shows the old title and the single recipient from addAnnouncement,
        // unchanged.
        QVERIFY_THROWS_EXCEPTION(DataError, second.save());
        QVERIFY_THROWS_EXCEPTION(DataError, second.publish());
        // The recipient count comes in the same row as the title, so one query shows both stayed
        // as they were.
        Dataset now(c.get(), u"select g.GGBT, (select count(*) from VX_GGMD m where m.ID = g.ID) as n "
                             u"from VX_GG g where g.ID = :id"_s);
        now.setParam(u"id"_s, id);
        now.open();
        QCOMPARE(now.value(u"GGBT"_s).toString(), u"原标题"_s);
        QCOMPARE(now.value(u"n"_s).toInt(), 1);
    }

    void listFilters_data() { addBackendRows(); }
    void listFilters()
    {
        QFETCH(QString, def);
        auto c = openConnection(def);
        clearAnnouncements(*c);
        // The only unpublished one, and the only one given the importance argument "重要".
        addAnnouncement(*c, u"五一放假"_s, kHere, kToday, 2, false, {kHere}, u"重要"_s);
        addAnnouncement(*c, u"新功能"_s, kHere, kToday, 2, true, {kHere});
        // This title holds "%" and "_"; none of the titleLike filters below picks it up.
        addAnnouncement(*c, u"100%_折扣"_s, kHere, kToday, 2, true, {kHere});
        Announcements a(c.get());
        Dataset list(c.get());
        // Titles are sorted so the filter checks ignore row order; order is checked at the end.
        const auto titles = [&](const AnnouncementFilter &f) {
            a.openList(list, f, kHere, kToday);
            QStringList t;
            for (int r = 0; r < list.rowCount(); ++r)
                t << list.value(r, u"GGBT"_s).toString();
            std::sort(t.begin(), t.end());
            return t;
        };
        // An empty filter lists all three.
        QCOMPARE(titles({}).size(), 3);
        AnnouncementFilter f;
        // State 0 selects the unpublished announcements.
        f.state = 0;
        QCOMPARE(titles(f), QStringList{u"五一放假"_s});
        f = {};
        f.importance = u"重要"_s;
        QCOMPARE(titles(f), QStringList{u"五一放假"_s});
        f = {};
        f.titleLike = u"功能"_s;
        QCOMPARE(titles(f), QStringList{u"新功能"_s});
        f = {};
        // The quote and the SQL words are matched as title text, so the filter finds nothing and
        // lists no other rows.
        f.titleLike = u"' or 1=1 --"_s;
        QCOMPARE(titles(f), QStringList{});
        f = {};
        // The fixture numbers an announcement "GG" followed by its title; the delete prompt in the
        // windows test shows the same.
        f.number = u"GG新功能"_s;
        // The type "全部" accepts any type, while a type no announcement has gives an empty list.
        f.type = u"全部"_s;
        QCOMPARE(titles(f), QStringList{u"新功能"_s});
        f.type = u"政府公文"_s;
        QCOMPARE(titles(f), QStringList{});
        // Unpublished first, and the state as text.
        a.openList(list, {}, kHere, kToday);
        // Unpublished rows come first: the draft is row 0 and a published one is row 2. ZTMC holds
        // the state as text.
        QCOMPARE(list.value(0, u"ZTMC"_s).toString(), u"未发布"_s);
        QCOMPARE(list.value(2, u"ZTMC"_s).toString(), u"已发布"_s);
    }

    void fileKey()
    {
        // MD5 of the UTF-8 text "报告" + "20300615080102", upper-case hexadecimal.
        const QString key = AnnouncementDoc::fileKey(u"报告"_s, QDateTime(kToday, QTime(8, 1, 2)));
        QCOMPARE(key, QString::fromLatin1(QCryptographicHash::hash(
                                              u"报告20300615080102"_s.toUtf8(), QCryptographicHash::Md5)
                                              .toHex().toUpper()));
        // An MD5 digest has 16 bytes, so its hexadecimal form has 32 digits.
        QCOMPARE(key.size(), 32);
        QCOMPARE(key, key.toUpper());
    }

    // ---- attachments in the background ------------------------------------------------

    void attachmentRoundTrip_data() { addBackendRows(); }
    void attachmentRoundTrip()
    {
        QFETCH(QString, def);
        openConnection(def);   // the world on this database: the worker's session is bound there
        // Every file operation must run on a thread other than this one.
        QAtomicInt onUiThread = 0, fileOps = 0;
        // Kept so the hook can compare the thread each file operation runs on with the test's own
        // thread.
        QThread *const uiThread = QThread::currentThread();
        // Each transfer calls the factory to build its own connection. def is captured by value,
        // while the counters are captured by reference, so the test waits for every transfer to
        // finish before they go out of scope.
        setTransferConnectionFactory([&, def]() -> std::unique_ptr<Connection> {
            auto t = std::make_unique<RecordingTransport>();
            t->onFileOp = [&] {
                fileOps.fetchAndAddRelaxed(1);
                if (QThread::currentThread() == uiThread)
                    onUiThread.storeRelaxed(1);
            };
            auto c = std::make_unique<Connection>(std::move(t));
            c->open(def, u"worker"_s, QString());
            // After the worker's connection opens, the world binds its session to ADMIN at MD001.
            vxtest::world().bind(u"worker"_s, u"ADMIN"_s, u"MD001"_s);
            return c;
        });
        const QString local = m_dir.filePath(u"附件 1.txt"_s);
        QByteArray bytes;
        // 10×1 + 90×2 + 900×3 + 9000×4 + 10000×5 digits plus 20000 commas gives 108890 bytes, so
        // the download check compares more than a short prefix.
        for (int i = 0; i < 20000; ++i)
            bytes += QByteArray::number(i) + ',';
        {
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        // The key comes from a name with a space and non-ASCII characters; the stored name is the
        // key plus ".txt".
        const QString key = AnnouncementDoc::fileKey(u"附件 1"_s, QDateTime(kToday, QTime(8, 0)));
        AttachmentTransfer up;
        QSignalSpy upDone(&up, &AttachmentTransfer::finished);
        // startUpload takes the local path, the folder and the remote name, and returns at once;
        // isRunning stays true until finished is emitted.
        up.startUpload(local, kAnnouncementFolder, key + u".txt"_s);
        QVERIFY(up.isRunning());
        QVERIFY(upDone.wait(20000));
        // The first argument of finished is the success flag.
        QCOMPARE(upDone.first().at(0).toBool(), true);
        QVERIFY(!up.isRunning());
        // Exactly one upload went through the recording transport, and it did not run on the UI
        // thread.
        QCOMPARE(fileOps.loadRelaxed(), 1);
        QCOMPARE(onUiThread.loadRelaxed(), 0);

        const QString back = m_dir.filePath(u"Downloads/back.txt"_s);
        QDir().mkpath(QFileInfo(back).path());
        AttachmentTransfer down;
        QSignalSpy downDone(&down, &AttachmentTransfer::finished);
        // The download path is the folder, "/" and the stored name.
        down.startDownload(kAnnouncementFolder + u'/' + key + u".txt"_s, back);
        QVERIFY(downDone.wait(20000));
        QCOMPARE(downDone.first().at(0).toBool(), true);
        QFile f(back);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        // The counters add up across transfers, so the count is 2 after the download.
        QCOMPARE(fileOps.loadRelaxed(), 2);
        QCOMPARE(onUiThread.loadRelaxed(), 0);

        // A file that is not there: failure, and no local file.
        const QString missing = m_dir.filePath(u"Downloads/missing.txt"_s);
        AttachmentTransfer lost;
        QSignalSpy lostDone(&lost, &AttachmentTransfer::finished);
        lost.startDownload(kAnnouncementFolder + u"/NOSUCHFILE.txt"_s, missing);
        QVERIFY(lostDone.wait(20000));
        QCOMPARE(lostDone.first().at(0).toBool(), false);
        // A failed download leaves no local file at the target path.
        QVERIFY(!QFile::exists(missing));
        // Clearing the factory keeps later tests from building transports that refer to this
        // test's locals.
        setTransferConnectionFactory(nullptr);
    }

    void transferWithoutConnectionFails()
    {
        // With no factory there is no connection, yet the transfer still emits finished, with
        // false and a non-empty message as the second argument.
        setTransferConnectionFactory(nullptr);
        AttachmentTransfer t;
        QSignalSpy done(&t, &AttachmentTransfer::finished);
        t.startUpload(QCoreApplication::applicationFilePath(), kAnnouncementFolder, u"x.bin"_s);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().at(0).toBool(), false);
        QVERIFY(!done.first().at(1).toString().isEmpty());
    }

    void transferOutlivesItsOwner_data() { addBackendRows(); }
    void transferOutlivesItsOwner()
    {
        // The window that started a transfer may close first: nothing is delivered to it.
        QFETCH(QString, def);
        // Here the factory returns a plain connection from openConnection.
        setTransferConnectionFactory([def] { return openConnection(def); });
        auto *t = new AttachmentTransfer;
        t->startUpload(QCoreApplication::applicationFilePath(), kAnnouncementFolder, u"own.bin"_s);
        // The owner is deleted right after the start, yet the upload still completes into the
        // world's file store under GGFiles.
        delete t;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(vxtest::world().fileStore() + u"/GGFiles/own.bin"_s), 20000);
        // Gives the finishing transfer a moment before the factory is cleared.
        QTest::qWait(50);
        setTransferConnectionFactory(nullptr);
    }

    // ---- online clients ---------------------------------------------------------------

    void clientLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("version");
        // The user becomes "(code)-name", and the store and version parts are kept as they appear.
        QTest::newRow("logged in") << u"(ADMIN)系统管理员-Version：2.0.19.051401-(MD001)总店"_s
                                   << u"(ADMIN)-系统管理员"_s << u"(MD001)总店"_s
                                   << u"Version：2.0.19.051401"_s;
        QTest::newRow("before login") << u"(0000)未登录-Version：2.0.19.051401-(0000)未登录"_s
                                      << u"(0000)-未登录"_s << u"(0000)未登录"_s
                                      << u"Version：2.0.19.051401"_s;
        // When the label has no store part, the store is "(0000)未登录".
        QTest::newRow("no store part") << u"(1001)张三-Version：2.0.19.051401"_s
                                       << u"(1001)-张三"_s << u"(0000)未登录"_s
                                       << u"Version：2.0.19.051401"_s;
        // Hyphens inside the name are dropped, "李-四" becoming "李四", while the hyphens between
        // parts still split the label.
        QTest::newRow("hyphen in the name") << u"(01)李-四-Version：2.0.19.051401-(MD002)二店"_s
                                            << u"(01)-李四"_s << u"(MD002)二店"_s
                                            << u"Version：2.0.19.051401"_s;
    }

    void clientLabel()
    {
        QFETCH(QString, label);
        const ClientLabelParts p = parseClientLabel(label);
        QTEST(p.user, "user");
        QTEST(p.store, "store");
        QTEST(p.version, "version");
    }

    void clientRows()
    {
        const QDateTime now(kToday, QTime(12, 0, 0));
        ClientInfo a;
        a.label = u"(ADMIN)系统管理员-Version：2.0.19.051401-(MD001)总店"_s;
        a.mac = u"00-11-22-33-44-55"_s;
        a.ip = u"127.0.0.1"_s;
        a.port = 50123;
        // 86400 + 3600 + 61 seconds is 1 day, 1 hour, 1 minute and 1 second before now.
        a.connected = now.addSecs(-(86400 + 3600 + 61));
        a.active = now.addSecs(-5);
        ClientInfo b = a;
        b.connected = now;
        const QList<OnlineClientRow> rows = onlineClientRows({a, b}, now);
        QCOMPARE(rows.size(), 2);
        // Numbers are three-digit sequence numbers in input order.
        QCOMPARE(rows[0].number, u"001"_s);
        QCOMPARE(rows[1].number, u"002"_s);
        QCOMPARE(rows[0].online, u"1天1小时1分钟1秒"_s);
        // A client connected at this moment gets an empty online text, not a zero duration.
        QCOMPARE(rows[1].online, QString());
        QCOMPARE(rows[0].port, 50123);
        QCOMPARE(rows[0].store, u"(MD001)总店"_s);
    }

private:
    // Returns ADMIN's name from VX_xtyh, or an empty string when there is no such user.
    static QString authorName(Connection &c)
    {
        Dataset u(&c, u"select yhmc from VX_xtyh where yhbh = 'ADMIN'"_s);
        u.open();
        return u.isEmpty() ? QString() : u.value(u"yhmc"_s).toString();
    }
};

// No widgets are needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestAnnounce)
#include "tst_announce.moc"
