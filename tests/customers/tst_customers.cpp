// Customers and prescriptions: the entry rules, the list's search and points, the editor's
// save, the card change and the picks, on SQLite and (VX_TEST_PG) PostgreSQL.

#include "fixture.h"
#include "data/testserver.h"

#include "app/prompter.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "customers/customereditor.h"
#include "customers/customerpicker.h"
#include "customers/customerwindows.h"
#include "customers/prescriptiongrid.h"
#include "customers/smallwindows.h"
#include "customers/tfmgkzl.h"
#include "customers/tfmgkzl_edit.h"
#include "workspace/windowregistry.h"
#include "customers/customerlist.h"
#include "customers/prescriptionrules.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"

#include <QCborArray>
#include <QComboBox>
#include <QLabel>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QtTest>
#include <thread>

using namespace vx;
using namespace vx::customers;
using namespace Qt::StringLiterals;

// Qt Test driver for the customer module. Each slot with a _data partner runs once per backend
// row, and init and cleanup give every slot a fresh prompter and window registry.
class TestCustomers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void leaveRules_data();
    void leaveRules();
    void keyFilters();
    void unusualValues_data();
    void unusualValues();

    // These data functions add only the backend column. The test body then calls useBackend(),
    // which resets the world onto that row's backend.
    void search_data() { backendRows(); }
    void search();
    void searchTakesTypedTextLiterally_data() { backendRows(); }
    void searchTakesTypedTextLiterally();
    void searchIndexFollowsChanges_data() { backendRows(); }
    void searchIndexFollowsChanges();
    void emptySearchAsksOnlyInMaintainMode();
    void fittedFlag_data() { backendRows(); }
    void fittedFlag();

    void points_data();
    void points();
    void pointsAnswers_data() { backendRows(); }
    void pointsAnswers();
    void concurrentPoints_data() { backendRows(); }
    void concurrentPoints();

    void newCustomerGetsServerCard_data() { backendRows(); }
    void newCustomerGetsServerCard();
    void editorSendsNoBalancesAndNoIdleStamp_data() { backendRows(); }
    void editorSendsNoBalancesAndNoIdleStamp();
    void duplicateCardRefused_data() { backendRows(); }
    void duplicateCardRefused();
    void missingNameOrAgeStoresNothing_data();
    void missingNameOrAgeStoresNothing();
    void editNeverChecksOwnCard_data() { backendRows(); }
    void editNeverChecksOwnCard();
    void uniqueCardInDatabase_data() { backendRows(); }
    void uniqueCardInDatabase();

    void cardChange_data() { backendRows(); }
    void cardChange();
    void slipPickTakesTodaysRegistration_data() { backendRows(); }
    void slipPickTakesTodaysRegistration();

    void windowSearchAsksOnlyInMaintainMode_data() { backendRows(); }
    void windowSearchAsksOnlyInMaintainMode();
    void windowStoreScope_data() { backendRows(); }
    void windowStoreScope();
    void windowPointsAndLaterWindows_data() { backendRows(); }
    void windowPointsAndLaterWindows();
    void editorWindowNewCustomer_data() { backendRows(); }
    void editorWindowNewCustomer();
    void listColumnsAndCountWhateverTheRows_data() { backendRows(); }
    void listColumnsAndCountWhateverTheRows();
    void editorWindowOptometrist_data() { backendRows(); }
    void editorWindowOptometrist();
    void editorWindowAsksAboutUnusualValues_data() { backendRows(); }
    void editorWindowAsksAboutUnusualValues();
    void editorWindowDuplicateCard_data() { backendRows(); }
    void editorWindowDuplicateCard();
    void registrationWindowRightsAndRules_data() { backendRows(); }
    void registrationWindowRightsAndRules();
    void cardChangeWindow_data() { backendRows(); }
    void cardChangeWindow();
    void pickerModes_data();
    void pickerModes();
    void prescriptionPicker_data() { backendRows(); }
    void prescriptionPicker();
    void endToEndOverHttp_data() { backendRows(); }
    void endToEndOverHttp();
    void screenshots();

private:
    template <typename T> static T *child(QWidget *w, const QString &name) { return vxtest::child<T>(w, name); }
    // Typing, also of text the keyboard simulation cannot send (Chinese): an input-method commit.
    static void type(QLineEdit *e, const QString &text) { vxtest::typeInto(e, text); }
    // If no button has that name, QVERIFY2 records the failure and returns from this helper only.
    // The calling test then carries on after the failure is recorded.
    static void click(QWidget *w, const QString &name)
    {
        auto *b = w->findChild<QAbstractButton *>(name);
        QVERIFY2(b, qPrintable(name));
        b->click();
    }
    // Rejects every open business window, then delivers deferred deletes and pending events. Any
    // deleteLater scheduled while closing therefore runs before the next test or the next open.
    static void closeAll()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *bw = qobject_cast<BusinessWindow *>(w))
                bw->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Opens the customer list through the registry, passing the pick mode as an int and the
    // caller's card. Returns null when the registry gives back something other than a TFMgkzl.
    static TFMgkzl *openList(PickMode mode = PickMode::Maintain, const QString &kh = {})
    {
        return qobject_cast<TFMgkzl *>(WindowRegistry::instance().open(
            kCustomerListCode, {{u"mode"_s, int(mode)}, {u"kh"_s, kh}}));
    }
    // Adds one row per configured backend, tagged with the backend's name. useBackend and
    // currentDataTag later read that name.
    void backendRows()
    {
        QTest::addColumn<QString>("backend");
        for (const auto &b : custtest::fixture().backends)
            QTest::newRow(qPrintable(b.name)) << b.name;
    }
    void useBackend()
    {
        QFETCH(QString, backend);
        custtest::fixture().use(backend);
    }
    // Reads the single value of a count query as a 64-bit integer. The int literals it is compared
    // with convert to it.
    static qint64 count(const QString &sql, const QVariantMap &p = {})
    {
        return custtest::Fixture::scalar(sql, p).toLongLong();
    }
    // The world's scripted prompter, held by reference. Queued inputs and answers reply to the
    // code's questions, and shown, texts and lastText record what the code displayed.
    ScriptedPrompter &m_prompter = vxtest::world().prompts();
};

void TestCustomers::initTestCase()
{
    // Stops the run at once if no backend is configured. Then every prompt of the code under test
    // is routed to the scripted prompter.
    QVERIFY(!custtest::fixture().backends.isEmpty());
    setPrompter(&m_prompter);
}

void TestCustomers::init()
{
    // Assigns a fresh prompter through the reference. Inputs or answers a test left unused
    // therefore never reach the next test.
    m_prompter = ScriptedPrompter();
    WindowRegistry::instance().clear();
    // Registers the customer windows again on an empty registry, so a window that one test
    // registered, such as the top-up window, does not outlive it.
    registerCustomerWindows(WindowRegistry::instance());
}

void TestCustomers::cleanup()
{
    // Windows are closed first. Then the registry is emptied and the shared connection closed, so
    // the next useBackend starts from a closed connection.
    closeAll();
    WindowRegistry::instance().clear();
    TDMDB::instance().RFConn.close();
}

// ---- entry rules ----------------------------------------------------------------------------

void TestCustomers::leaveRules_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("ok");
    // Each row gives the rule set, the column number, the text typed, the text shown after leaving
    // the box, and whether it is accepted. The slip rules read an unsigned sphere as minus (2
    // becomes -2.00, 0 becomes -0.00) and format to two decimals. ADD loses its sign, and axis and
    // acuity stay as typed. The registration rules leave contact lens and ADD unformatted. The
    // editor keeps typed decimals, so 1.5 becomes -1.5.
    const int slip = int(RuleSet::Slip), reg = int(RuleSet::Registration), ed = int(RuleSet::Editor);
    QTest::newRow("slip sphere 2") << slip << 1 << u"2"_s << u"-2.00"_s << true;
    QTest::newRow("slip sphere +2") << slip << 1 << u"+2"_s << u"+2.00"_s << true;
    QTest::newRow("slip sphere 1.5") << slip << 1 << u"1.5"_s << u"-1.50"_s << true;
    QTest::newRow("slip sphere -1.5") << slip << 1 << u"-1.5"_s << u"-1.50"_s << true;
    QTest::newRow("slip sphere 0") << slip << 1 << u"0"_s << u"-0.00"_s << true;
    QTest::newRow("slip cylinder +0.5") << slip << 2 << u"+0.5"_s << u"+0.50"_s << true;
    QTest::newRow("slip blank stays") << slip << 1 << u"  "_s << u"  "_s << true;
    QTest::newRow("slip contact lens") << slip << 7 << u"3"_s << u"-3.00"_s << true;
    QTest::newRow("slip pasted ADD -1.25") << slip << 9 << u"-1.25"_s << u"1.25"_s << true;
    QTest::newRow("slip ADD 2") << slip << 9 << u"2"_s << u"2.00"_s << true;
    QTest::newRow("slip axis 200 as typed") << slip << 3 << u"200"_s << u"200"_s << true;
    QTest::newRow("slip acuity abc as typed") << slip << 6 << u"abc"_s << u"abc"_s << true;
    QTest::newRow("slip sphere not a number") << slip << 1 << u"1..5"_s << u"1..5"_s << false;
    QTest::newRow("slip sphere +-1") << slip << 1 << u"+-1"_s << u"+-1"_s << false;
    QTest::newRow("registration contact lens unformatted") << reg << 7 << u"3"_s << u"3"_s << true;
    QTest::newRow("registration ADD unformatted") << reg << 9 << u"2"_s << u"2"_s << true;
    QTest::newRow("registration sphere") << reg << 1 << u"1.25"_s << u"-1.25"_s << true;
    QTest::newRow("editor 3") << ed << 1 << u"3"_s << u"-3.00"_s << true;
    QTest::newRow("editor +3") << ed << 2 << u"+3"_s << u"+3.00"_s << true;
    QTest::newRow("editor 1.5 keeps its decimals") << ed << 1 << u"1.5"_s << u"-1.5"_s << true;
    QTest::newRow("editor ADD 2") << ed << 9 << u"2"_s << u"2.00"_s << true;
    QTest::newRow("editor axis untouched") << ed << 3 << u"90"_s << u"90"_s << true;
}

void TestCustomers::leaveRules()
{
    QFETCH(int, set);
    QFETCH(int, number);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, ok);
    // A refused entry keeps the text as typed and carries a message that names the trimmed text.
    // An accepted entry has no message, so ok and an empty message must agree.
    const auto r = prescription::onLeave(RuleSet(set), number, typed);
    QCOMPARE(r.text, shown);
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.message.isEmpty(), ok);
    if (!ok)
        QVERIFY(r.message.contains(typed.trimmed()));
}

void TestCustomers::unusualValues_data()
{
    // Boxes as "field=text" pairs; the fields doubted, in the order given.
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("doubted");
    // Splits both lists on spaces, skipping empty parts. An empty string gives no fields, and a
    // box written as c1_r= holds an empty value.
    auto row = [](const char *name, const QString &boxes, const QString &doubted) {
        QTest::newRow(name) << boxes.split(u' ', Qt::SkipEmptyParts) << doubted.split(u' ', Qt::SkipEmptyParts);
    };
    row("usual", u"c1_r=-3.25 c1_l=+20.00 c2_r=-6.00 c3_r=180 c9_r=0.50 c9_l=4.00 c5_r=31 c5_l=32"_s, {});
    row("blank and not a number", u"c1_r= c1_l=1..5 c3_r=abc"_s, {});
    row("sphere beyond 20", u"c1_r=-20.25"_s, u"c1_r"_s);
    row("sphere off the steps", u"c1_l=-1.30"_s, u"c1_l"_s);
    row("cylinder beyond 6", u"c2_l=+6.25"_s, u"c2_l"_s);
    // An axis is doubted only next to a nonzero cylinder. 190 with -1.00 is doubted, while 190
    // with -0.00 in the later row is not.
    row("axis 190 with a cylinder", u"c2_r=-1.00 c3_r=190"_s, u"c3_r"_s);
    row("axis not whole", u"c2_r=-1.00 c3_r=90.5"_s, u"c3_r"_s);
    row("axis not a number with a cylinder", u"c2_r=-1.00 c3_r=abc"_s, u"c3_r"_s);
    row("axis without a cylinder", u"c2_r=-0.00 c3_r=190"_s, {});
    row("ADD below 0.50", u"c9_l=0.25"_s, u"c9_l"_s);
    row("ADD beyond 4", u"c9_r=4.25"_s, u"c9_r"_s);
    // 45 on the right alone is out of range. 40 and 41 sum to 81, above 80, so both are doubted,
    // left listed first. 20 and 19.5 sum to 39.5, below 40, so both are doubted too.
    row("one eye's distance", u"c5_r=45 c5_l=30"_s, u"c5_r"_s);
    row("both eyes' distance", u"c5_r=40 c5_l=41"_s, u"c5_l c5_r"_s);
    row("both too close", u"c5_r=20 c5_l=19.5"_s, u"c5_l c5_r"_s);
}

void TestCustomers::unusualValues()
{
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, doubted);
    // The field names are upper-cased while the expected fields stay lower case. So doubts must
    // find fields whatever their case and report them in its own spelling.
    QVariantMap values;
    for (const QString &b : boxes)
        values.insert(b.section(u'=', 0, 0).toUpper(), b.section(u'=', 1));   // keys in any case
    QStringList fields;
    for (const prescription::Doubt &d : prescription::doubts(values)) {
        fields << d.field;
        QVERIFY(!d.message.isEmpty());
    }
    QCOMPARE(fields, doubted);
    // Checks the exact message for one out-of-range sphere. Then, with distances 45 and 40, it
    // checks the last doubt, which is on their sum 85, outside 40 to 80.
    const QVariantMap sphere{{u"c1_r"_s, u"-20.25"_s}};
    QCOMPARE(prescription::doubts(sphere).value(0).message, u"右眼球镜[-20.25]超出±20.00或不是0.25的倍数"_s);
    const QVariantMap both{{u"c5_r"_s, u"45"_s}, {u"c5_l"_s, u"40"_s}};
    QCOMPARE(prescription::doubts(both).last().message, u"双眼瞳距之和[85]超出40到80毫米"_s);
}

void TestCustomers::keyFilters()
{
    // ADD never takes a sign; the registration window filters only sphere and cylinder.
    QVERIFY(!prescription::allowedCharacters(RuleSet::Slip, 9).contains(u'-'));
    QVERIFY(prescription::allowedCharacters(RuleSet::Slip, 1).contains(u'-'));
    // An empty set of allowed characters means no filter at all. The registration rules leave the
    // axis free and the slip rules leave acuity free.
    QVERIFY(prescription::allowedCharacters(RuleSet::Registration, 3).isEmpty());
    QVERIFY(prescription::allowedCharacters(RuleSet::Slip, 6).isEmpty());
    QVERIFY(!prescription::allowedCharacters(RuleSet::Editor, 9).contains(u'+'));
    // columnOrder is the order the boxes are walked in. Column 8 comes last for the slip rules and
    // in eighth place for the editor.
    QCOMPARE(prescription::columnOrder(RuleSet::Slip).last(), 8);
    QCOMPARE(prescription::columnOrder(RuleSet::Editor).at(7), 8);
}

// ---- search ---------------------------------------------------------------------------------

void TestCustomers::search()
{
    useBackend();
    custtest::Fixture::addCustomer(u"A0123"_s, u"张三"_s, 0, u"13800000001"_s, u"0571-1"_s);
    custtest::Fixture::addCustomer(u"B0456"_s, u"李张"_s, 0, u"13800000002"_s);
    // A name holding a quote and a comment marker, moved to store MD009 outside the login's scope.
    // It tests both the store condition and that typed text is bound, not pasted.
    custtest::Fixture::addCustomer(u"C0789"_s, u"王五'--"_s, 0, u"13800000003"_s);
    custtest::Fixture::exec(u"update VX_gkzl set mdbh = 'MD009' where kh = 'C0789'"_s);

    CustomerList list(&TDMDB::instance().RFConn);
    // mdsql carries the session's store scope into the search. Setting it to an empty SqlWhere
    // later removes the store condition.
    list.mdsql = Session::current().storeScope;
    // Runs one search and returns the cards of the result rows in the list's order.
    auto cards = [&](const CustomerFilter &f) {
        list.search(f);
        QStringList out;
        for (int r = 0; r < list.RFgkzl.rowCount(); ++r)
            out << list.RFgkzl.value(r, u"kh"_s).toString();
        return out;
    };
    QCOMPARE(cards({.card = u"12"_s}), QStringList{u"A0123"_s});              // anywhere
    QCOMPARE(cards({.name = u"张"_s}), QStringList{u"A0123"_s});              // start only
    QCOMPARE(cards({.name = u"三"_s}), QStringList{});
    QCOMPARE(cards({.mobile = u"1380000000"_s}), QStringList{});             // exact
    // A mobile number matches only whole, after the box's spaces are trimmed. Ten digits of an
    // eleven-digit number find nothing.
    QCOMPARE(cards({.mobile = u" 13800000002 "_s}), QStringList{u"B0456"_s});
    QCOMPARE(cards({.phone = u"0571-1"_s}), QStringList{u"A0123"_s});
    custtest::Fixture::exec(u"update VX_gkzl set xmjm = 'ZS' where kh = 'A0123'"_s);
    QCOMPARE(cards({.mnemonic = u"z"_s}), QStringList{u"A0123"_s});          // initials, any case
    QCOMPARE(cards({.mnemonic = u"S"_s}), QStringList{});
    // Another store's customer stays outside the store condition; a quote in a box is text.
    QCOMPARE(cards({.name = u"王五'"_s}), QStringList{});
    // An empty filter returns both in-scope customers and leaves strsql empty, since no box adds a
    // condition.
    QCOMPARE(cards({}), (QStringList{u"A0123"_s, u"B0456"_s}));
    QVERIFY(list.strsql.isEmpty());
    list.mdsql = SqlWhere();
    // Once the store condition is cleared, the other store's customer is found. strsql now holds a
    // condition whose text carries a parameter instead of the name.
    QCOMPARE(cards({.name = u"王五'"_s}), QStringList{u"C0789"_s});
    QVERIFY(!list.strsql.isEmpty());
    QVERIFY(!list.strsql.text().contains(u"王五"_s));   // bound, never pasted
    QCOMPARE(count(u"select count(*) from VX_gkzl"_s), 3);
}

// One table of search texts gives the same rows on every backend: a '%', '_' or '\' typed in
// a box matches only itself, the card matches anywhere without case (through the trigram view
// from three characters on, by a scan below that), names and mnemonics by prefix.
void TestCustomers::searchTakesTypedTextLiterally()
{
    useBackend();
    // Each pair of cards and names differs only where one holds %, _ or \. If a pattern character
    // were taken as a wildcard, the search would also return the other row of the pair.
    custtest::Fixture::addCustomer(u"A_12"_s, u"李%明"_s, 0, u"13800000001"_s);
    custtest::Fixture::addCustomer(u"AX12"_s, u"李小明"_s, 0, u"13800000002"_s);
    custtest::Fixture::addCustomer(u"B%34"_s, u"王_五"_s, 0, u"13800000003"_s);
    custtest::Fixture::addCustomer(u"B934"_s, u"王大五"_s, 0, u"13800000004"_s);
    custtest::Fixture::addCustomer(u"C\\56"_s, u"赵一"_s, 0, u"13800000005"_s);
    custtest::Fixture::addCustomer(u"CX56"_s, u"赵二"_s, 0, u"13800000006"_s);
    // Upper- and lower-case MD001 cards, plus a card in Chinese, test matching without case and on
    // non-ASCII text.
    custtest::Fixture::addCustomer(u"MD001000123"_s, u"欧阳娜娜"_s, 0, u"13900000123"_s);
    custtest::Fixture::addCustomer(u"md001000456"_s, u"Tom"_s, 0, u"13900000456"_s);
    custtest::Fixture::addCustomer(u"会员卡甲123"_s, u"欧阳修"_s, 0, u"13900000789"_s);
    custtest::Fixture::exec(u"update VX_gkzl set xmjm = 'L_M' where kh = 'A_12'"_s);
    custtest::Fixture::exec(u"update VX_gkzl set xmjm = 'LXM' where kh = 'AX12'"_s);
    custtest::Fixture::exec(u"update VX_gkzl set xmjm = 'OYNN' where kh = 'MD001000123'"_s);

    CustomerList list(&TDMDB::instance().RFConn);
    list.mdsql = Session::current().storeScope;
    // Worked cases: 2 and 12 find the same four cards. D001 and md001000 both match the MD001 and
    // md001 cards. 00012 matches only MD001000123. A name matches only from its start, so 阳 finds
    // nothing while 欧阳 finds two customers.
    const struct {
        CustomerFilter filter;
        QStringList cards;
    } cases[] = {
        {{.card = u"_1"_s}, {u"A_12"_s}},
        {{.card = u"%3"_s}, {u"B%34"_s}},
        {{.card = u"\\5"_s}, {u"C\\56"_s}},
        {{.card = u"12"_s}, {u"A_12"_s, u"AX12"_s, u"MD001000123"_s, u"会员卡甲123"_s}},
        {{.card = u"2"_s}, {u"A_12"_s, u"AX12"_s, u"MD001000123"_s, u"会员卡甲123"_s}},
        {{.card = u"00012"_s}, {u"MD001000123"_s}},
        {{.card = u"D001"_s}, {u"MD001000123"_s, u"md001000456"_s}},
        {{.card = u"md001000"_s}, {u"MD001000123"_s, u"md001000456"_s}},
        {{.card = u"x12"_s}, {u"AX12"_s}},
        {{.card = u"卡甲"_s}, {u"会员卡甲123"_s}},
        {{.card = u"会员卡甲1"_s}, {u"会员卡甲123"_s}},
        {{.card = u"B%3"_s}, {u"B%34"_s}},
        {{.card = u"A_1"_s}, {u"A_12"_s}},
        {{.card = u"9999"_s}, {}},
        {{.name = u"李%"_s}, {u"A_12"_s}},
        {{.name = u"王_"_s}, {u"B%34"_s}},
        {{.name = u"%"_s}, {}},
        {{.name = u"欧阳"_s}, {u"MD001000123"_s, u"会员卡甲123"_s}},
        {{.name = u"欧阳娜"_s}, {u"MD001000123"_s}},
        {{.name = u"阳"_s}, {}},
        {{.mnemonic = u"l_"_s}, {u"A_12"_s}},
        {{.mnemonic = u"oy"_s}, {u"MD001000123"_s}},
        {{.name = u"欧阳"_s, .card = u"001"_s}, {u"MD001000123"_s}},
        {{.mobile = u"13900000456"_s}, {u"md001000456"_s}},
    };
    for (const auto &c : cases) {
        list.search(c.filter);
        QStringList got;
        for (int r = 0; r < list.RFgkzl.rowCount(); ++r)
            got << list.RFgkzl.value(r, u"kh"_s).toString();
        // The list's order follows the database's collation.
        QStringList want = c.cards;
        got.sort();
        want.sort();
        // On failure the message names the filter's card, name and mnemonic and the cards found,
        // so the failing row can be identified.
        QVERIFY2(got == want, qPrintable(u"%1|%2|%3 -> %4"_s.arg(c.filter.card, c.filter.name, c.filter.mnemonic,
                                                                  got.join(u','))));
    }
    // Only a text with three characters and no pattern character goes through the index.
    QVERIFY(CustomerList::conditionFor({.card = u"卡甲1"_s}).text().contains(u"V_gkzl_ss"_s));
    // Two characters fall below the trigram length, and B%3 holds a pattern character, so both of
    // these take the scan path instead of the index.
    QVERIFY(!CustomerList::conditionFor({.card = u"卡甲"_s}).text().contains(u"V_gkzl_ss"_s));
    QVERIFY(!CustomerList::conditionFor({.card = u"B%3"_s}).text().contains(u"V_gkzl_ss"_s));
}

// The trigram index follows the customer rows whoever writes them (a client's statement, the
// card change, a delete); a client neither writes nor empties it.
void TestCustomers::searchIndexFollowsChanges()
{
    useBackend();
    Connection &conn = TDMDB::instance().RFConn;
    // Inserts through the client's own apply path, not as owner, with a fixed ID T1 so that later
    // statements can update, replace and delete this row.
    conn.apply({}, {FollowUp::statement(u"insert into VX_gkzl (ID, mdbh, xm, kh, sj) values (:id, 'MD001', :xm, :kh, :sj)"_s,
                                        {{u"id"_s, u"T1"_s}, {u"xm"_s, u"钱七"_s}, {u"kh"_s, u"MD001777001"_s},
                                         {u"sj"_s, u"13712345678"_s}})});
    // The second customer is added as owner and stays to the end. It shows that the refused
    // statements left its index row in place.
    custtest::Fixture::addCustomer(u"MD001888002"_s, u"孙八"_s);
    // Counts the rows of V_gkzl_ss whose column contains the text. The text is bound as a
    // parameter with % added on both sides.
    auto viaIndex = [&](const QString &column, const QString &text) {
        Dataset ds(&conn, u"select ID from V_gkzl_ss where %1 like :p"_s.arg(column));
        ds.setParam(u"p"_s, u'%' + text + u'%');
        ds.open();
        return ds.rowCount();
    };
    QCOMPARE(viaIndex(u"kh"_s, u"777001"_s), 1);
    QCOMPARE(viaIndex(u"sj"_s, u"2345"_s), 1);
    conn.apply({}, {FollowUp::statement(u"update VX_gkzl set sj = '13700000000' where ID = 'T1'"_s)});
    // After the phone update the old digits no longer match and the new ones do, so the index row
    // was rewritten, not added to.
    QCOMPARE(viaIndex(u"sj"_s, u"2345"_s), 0);
    QCOMPARE(viaIndex(u"sj"_s, u"37000"_s), 1);
    // The card change must move the index entry as well: the old card's digits stop matching and
    // the new card's start.
    QVERIFY(CustomerList(&conn).changeCard(u"MD001777001"_s, u"MD001999003"_s));
    QCOMPARE(viaIndex(u"kh"_s, u"777001"_s), 0);
    QCOMPARE(viaIndex(u"kh"_s, u"999003"_s), 1);
    // Runs only on the SQLite row, since insert or replace is SQLite syntax. A replaced row must
    // leave a single index row that carries the new phone.
    if (QTest::currentDataTag() == u"sqlite"_s) {
        // A replaced row keeps one index row, with the new values.
        conn.apply({}, {FollowUp::statement(u"insert or replace into VX_gkzl (ID, mdbh, xm, kh, sj) "
                                            "values ('T1', 'MD001', '钱七', 'MD001999003', '13755555555')"_s)});
        QCOMPARE(viaIndex(u"sj"_s, u"55555"_s), 1);
        QCOMPARE(viaIndex(u"sj"_s, u"37000"_s), 0);
    }
    conn.apply({}, {FollowUp::statement(u"delete from VX_gkzl where ID = 'T1'"_s)});
    QCOMPARE(viaIndex(u"kh"_s, u"999003"_s), 0);
    QCOMPARE(viaIndex(u"kh"_s, u"888002"_s), 1);
    // SQLite keeps the index in tables of its own, PostgreSQL in the customer table's indexes.
    QFETCH(QString, backend);
    // Each of these statements must throw DataError. The view is refused on every backend, and on
    // SQLite its backing tables are also refused when written directly.
    QStringList refused{u"delete from V_gkzl_ss"_s};
    if (backend == u"sqlite"_s)
        refused << u"delete from VX_gkzl_ss"_s << u"delete from VX_gkzl_ssid"_s
                << u"insert into VX_gkzl_ss (kh, sj) values ('X', 'Y')"_s;
    for (const QString &sql : refused)
        QVERIFY_THROWS_EXCEPTION(DataError, conn.apply({}, {FollowUp::statement(sql)}));
    // The remaining customer is still found, so none of the refused statements emptied the index.
    QCOMPARE(viaIndex(u"kh"_s, u"888002"_s), 1);
}

void TestCustomers::emptySearchAsksOnlyInMaintainMode()
{
    // needsConfirmation is checked on a list that has no connection. Only maintain mode asks, and
    // only for an empty filter or one that names just the all-customers category. A card, or a
    // narrower category, never asks.
    CustomerList list(nullptr);
    for (PickMode m : {PickMode::Maintain, PickMode::SlipCard, PickMode::SlipIntroducer,
                       PickMode::Recheck, PickMode::Training}) {
        list.mode = m;
        QCOMPARE(list.needsConfirmation({}), m == PickMode::Maintain);
        QCOMPARE(list.needsConfirmation({.category = u"全部"_s}), m == PickMode::Maintain);
        QVERIFY(!list.needsConfirmation({.card = u"1"_s}));
        QVERIFY(!list.needsConfirmation({.category = u"已配顾客"_s}));
    }
}

void TestCustomers::fittedFlag()
{
    useBackend();
    const QDate today = QDate::currentDate();
    custtest::Fixture::addCustomer(u"K1"_s, u"甲"_s);   // nothing
    custtest::Fixture::addCustomer(u"K2"_s, u"乙"_s);   // an order only (not posted)
    custtest::Fixture::addCustomer(u"K3"_s, u"丙"_s);   // a posted slip
    custtest::Fixture::addCustomer(u"K4"_s, u"丁"_s);   // a posted slip that was returned
    // K2's slip has bj 0, and K4's posted slip is then marked th = 1. Neither counts as fitted,
    // which leaves K3 as the only fitted customer: 1 fitted, 3 not fitted, 4 in all.
    custtest::Fixture::addSlip(u"K2"_s, 1, 0, today);
    custtest::Fixture::addSlip(u"K3"_s, 1, 1, today);
    custtest::Fixture::addSlip(u"K4"_s, 1, 1, today);
    custtest::Fixture::exec(u"update VX_xsdd set th = 1 where kh = 'K4'"_s);
    CustomerList list(&TDMDB::instance().RFConn);
    list.search({.category = u"已配顾客"_s});
    QCOMPARE(list.RFgkzl.rowCount(), 1);
    QCOMPARE(list.RFgkzl.value(0, u"kh"_s).toString(), u"K3"_s);
    list.search({.category = u"未配顾客"_s});
    QCOMPARE(list.RFgkzl.rowCount(), 3);
    list.search({.category = u"全部"_s});
    QCOMPARE(list.RFgkzl.rowCount(), 4);
    // The row also carries the store name seeded for MD001.
    QCOMPARE(list.RFgkzl.value(0, u"mdmc"_s).toString(), u"总店"_s);
    // The documents of the current customer.
    list.search({.card = u"K3"_s});
    // Searching by card makes K3 the current row. RFdj then holds its documents: one slip with its
    // type text, and the first document date is today.
    QCOMPARE(list.RFdj.rowCount(), 1);
    QCOMPARE(list.RFdj.value(0, u"sklx"_s).toString(), u"销售单"_s);
    QCOMPARE(list.firstDocumentDate(), today);
}

// ---- points ---------------------------------------------------------------------------------

void TestCustomers::points_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<double>("end");
    QTest::addColumn<QString>("journal");   // empty: no journal row
    // Each row gives a starting balance, a button, the text typed (null when the input is
    // cancelled), the balance expected and the journal note. Reducing 80 from 50 stops at 0.
    // Clearing a zero or negative balance, adding 0 and cancelling change nothing and write no
    // journal row.
    for (const auto &b : custtest::fixture().backends) {
        const QByteArray n = b.name.toUtf8();
        QTest::newRow(n + " add") << b.name << 10.0 << u"add"_s << u"5"_s << 15.0 << u"原积分:10;修改后积分:15"_s;
        QTest::newRow(n + " reduce") << b.name << 10.0 << u"reduce"_s << u"4"_s << 6.0 << u"原积分:10;修改后积分:6"_s;
        QTest::newRow(n + " reduce below zero") << b.name << 50.0 << u"reduce"_s << u"80"_s << 0.0 << u"原积分:50;修改后积分:0"_s;
        QTest::newRow(n + " clear") << b.name << 12.5 << u"clear"_s << QString() << 0.0 << u"原积分:12.5;修改后积分:0"_s;
        QTest::newRow(n + " clear zero") << b.name << 0.0 << u"clear"_s << QString() << 0.0 << QString();
        QTest::newRow(n + " clear negative") << b.name << -3.0 << u"clear"_s << QString() << -3.0 << QString();
        QTest::newRow(n + " add zero") << b.name << 7.0 << u"add"_s << u"0"_s << 7.0 << QString();
        QTest::newRow(n + " cancelled") << b.name << 7.0 << u"add"_s << QString() << 7.0 << QString();
    }
}

void TestCustomers::points()
{
    useBackend();
    QFETCH(double, start);
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QFETCH(double, end);
    QFETCH(QString, journal);
    custtest::Fixture::addCustomer(u"P1"_s, u"积分"_s, start);
    CustomerList list(&TDMDB::instance().RFConn);
    list.search({.card = u"P1"_s});
    // A null answer queues no input, which is how the cancelled row is played.
    if (!answer.isNull())
        m_prompter.inputs << answer;
    // The chosen action returns whether it changed the balance. That must match whether the row
    // expects a journal note.
    const bool changed = button == u"add"_s ? list.addPoints()
        : button == u"reduce"_s ? list.reducePoints() : list.clearPoints();
    QCOMPARE(changed, !journal.isEmpty());
    QCOMPARE(custtest::Fixture::scalar(u"select ljf from VX_gkzl where kh = 'P1'"_s).toDouble(), end);
    // The list's current row shows the new balance too, so the action read the customer again
    // after writing.
    QCOMPARE(list.RFgkzl.value(u"ljf"_s).toDouble(), end);   // the row was read again
    QCOMPARE(count(u"select count(*) from VX_khjl"_s), journal.isEmpty() ? 0 : 1);
    if (!journal.isEmpty()) {
        QCOMPARE(custtest::Fixture::scalar(u"select bz from VX_khjl"_s).toString(), journal);
        // The journal row records djnb 1 and the login user code ADMIN.
        QCOMPARE(custtest::Fixture::scalar(u"select djnb from VX_khjl"_s).toInt(), 1);
        QCOMPARE(custtest::Fixture::scalar(u"select in_by from VX_khjl"_s).toString(), u"ADMIN"_s);
    }
}

void TestCustomers::pointsAnswers()
{
    useBackend();
    custtest::Fixture::addCustomer(u"P2"_s, u"积分"_s, 5);
    CustomerList list(&TDMDB::instance().RFConn);
    list.search({.card = u"P2"_s});
    // A non-numeric answer is refused with a message shown after the input box.
    m_prompter.inputs << u"abc"_s;
    QVERIFY(!list.addPoints());
    QCOMPARE(m_prompter.shown.first().kind, u"input"_s);
    QCOMPARE(m_prompter.shown.first().title, u"请输入积分"_s);
    QCOMPARE(m_prompter.lastText(), u"请输入一个大于0的值!"_s);
    m_prompter.clear();
    m_prompter.inputs << u"-3"_s;
    // A negative reduction is refused with nothing shown beyond the input box itself.
    QVERIFY(!list.reducePoints());
    QCOMPARE(m_prompter.texts().size(), 1);   // only the input box
    QCOMPARE(count(u"select count(*) from VX_khjl"_s), 0);
    // A customer removed meanwhile: the failure is told, nothing written.
    custtest::Fixture::exec(u"delete from VX_gkzl"_s);
    m_prompter.clear();
    m_prompter.inputs << u"3"_s;
    QVERIFY(!list.addPoints());
    QCOMPARE(m_prompter.lastText(), u"积分调整失败"_s);
    QCOMPARE(count(u"select count(*) from VX_khjl"_s), 0);
}

void TestCustomers::concurrentPoints()
{
    QFETCH(QString, backend);
    useBackend();
    custtest::Fixture::addCustomer(u"P3"_s, u"并发"_s, 100);
    // Two threads, each with its own connection, adjust the same customer 25 times, one by +2 and
    // the other by -1. So 100 must end at 100 + 50 - 25 = 125.
    constexpr int rounds = 25;
    // Two clients of their own, each worked by one thread.
    auto c1 = custtest::fixture().connect(backend);
    auto c2 = custtest::fixture().connect(backend);
    // Catches any exception into that thread's error string, because an exception leaving a
    // std::thread's function would terminate the process.
    auto work = [&](Connection *c, double delta, QString *error) {
        try {
            CustomerList list(c);
            for (int i = 0; i < rounds; ++i)
                list.adjustPoints(u"P3"_s, delta, false);
        } catch (const std::exception &e) {
            *error = QString::fromUtf8(e.what());
        }
    };
    QString e1, e2;
    std::thread a(work, c1.get(), 2.0, &e1), b(work, c2.get(), -1.0, &e2);
    a.join();
    b.join();
    QVERIFY2(e1.isEmpty(), qPrintable(e1));
    QVERIFY2(e2.isEmpty(), qPrintable(e2));
    QCOMPARE(custtest::Fixture::scalar(u"select ljf from VX_gkzl where kh = 'P3'"_s).toDouble(),
             100.0 + rounds * 2.0 - rounds * 1.0);
    // The journal is one chain of balances: every balance reached starts the next change,
    // so no row was written from a balance another client had already moved.
    Dataset j(&TDMDB::instance().RFConn, u"select bz from VX_khjl"_s);
    j.open();
    QCOMPARE(j.rowCount(), 2 * rounds);
    // Counts each balance that starts a change and each balance that ends one. The first change
    // starts at 100, which no row ends, and the last ends at 125, which no row starts. After
    // adding 100 to ends and 125 to starts, the maps are equal only if the rows form one unbroken
    // chain.
    QMap<double, int> starts, ends;
    for (int r = 0; r < j.rowCount(); ++r) {
        const QString bz = j.value(r, u"bz"_s).toString();
        const double from = bz.section(u';', 0, 0).section(u':', 1).toDouble();
        const double to = bz.section(u';', 1, 1).section(u':', 1).toDouble();
        // Every row moves by exactly +2 or -1. The floating-point compare is exact here because
        // all the balances are whole numbers.
        QVERIFY(to - from == 2.0 || to - from == -1.0);
        ++starts[from];
        ++ends[to];
    }
    ++ends[100.0];
    ++starts[100.0 + rounds];
    QCOMPARE(starts, ends);
}

// ---- editor ---------------------------------------------------------------------------------

void TestCustomers::newCustomerGetsServerCard()
{
    useBackend();
    CustomerEditor ed(&TDMDB::instance().RFConn);
    // A fixed registration date, checked later on the prescription row.
    const QDate day(2026, 12, 14);
    ed.open(QString(), day);
    // An editor opened with no id is in new-customer mode, which isEdit reports as true.
    QVERIFY(ed.isEdit());
    ed.RFgkzl.setValue(u"xm"_s, u"镜片 王"_s);
    ed.RFgkzl.setValue(u"nl"_s, 40);
    // The birthday is given as month.day text.
    ed.RFgkzl.setValue(u"sr"_s, u"03.08"_s);
    // ensurePrescription opens the prescription row for the new customer, so RFyg can take a value
    // before save.
    ed.ensurePrescription();
    ed.RFyg.setValue(u"c1_r"_s, u"-2.00"_s);
    QVERIFY(ed.save());
    QCOMPARE(m_prompter.lastText(), u"保存成功"_s);
    const QString kh = custtest::Fixture::scalar(u"select kh from VX_gkzl"_s).toString();
    // The server's card series of the login store (prefix GKZL, mode 3).
    QCOMPARE(kh, u"MD001000001"_s);
    // The mnemonic column is filled from the name on save, and the name's space is kept in it.
    QCOMPARE(custtest::Fixture::scalar(u"select xmjm from VX_gkzl"_s).toString(), u"JP W"_s);
    // The birth year is derived from the age: age 40 gives this year minus 40.
    QCOMPARE(custtest::Fixture::scalar(u"select srn from VX_gkzl"_s).toInt(), QDate::currentDate().year() - 40);
    QCOMPARE(custtest::Fixture::scalar(u"select mdbh from VX_gkzl"_s).toString(), u"MD001"_s);
    QCOMPARE(custtest::Fixture::scalar(u"select ty from VX_gkzl"_s).toString(), u"N"_s);
    // The registration went with it, tied to the new card and to no slip.
    QCOMPARE(custtest::Fixture::scalar(u"select kh from VX_xsddyg"_s).toString(), kh);
    QCOMPARE(custtest::Fixture::scalar(u"select ygrq from VX_xsddyg"_s).toDate(), day);
    QVERIFY(custtest::Fixture::scalar(u"select ID from VX_xsddyg"_s).toString().isEmpty());
    // A second save of the same editor updates; it does not find its own card a duplicate.
    ed.RFgkzl.setValue(u"dz"_s, u"杭州"_s);
    QVERIFY(ed.save());
    QCOMPARE(count(u"select count(*) from VX_gkzl"_s), 1);
    QCOMPARE(custtest::Fixture::scalar(u"select dz from VX_gkzl"_s).toString(), u"杭州"_s);
    // The second save stamps up_time on the row it updates.
    QVERIFY(!custtest::Fixture::scalar(u"select up_time from VX_gkzl"_s).isNull());
    // The server stamped the row with the user's name; the balances took the table's defaults.
    QCOMPARE(custtest::Fixture::scalar(u"select in_by from VX_gkzl"_s).toString(), u"系统管理员"_s);
    QCOMPARE(custtest::Fixture::scalar(u"select up_by from VX_gkzl"_s).toString(), u"系统管理员"_s);
    // No balance column was sent, so all six take their defaults of zero.
    QCOMPARE(count(u"select count(*) from VX_gkzl where ljf = 0 and kyjf = 0 and yyjf = 0 and kyye = 0 "
                   "and ljcs = 0 and ljje = 0"_s), 1);
}

void TestCustomers::editorSendsNoBalancesAndNoIdleStamp()
{
    useBackend();
    // A new customer's change log carries none of the balance columns: they take their defaults.
    CustomerEditor ed(&TDMDB::instance().RFConn);
    ed.open(QString(), QDate::currentDate());
    ed.RFgkzl.setValue(u"xm"_s, u"新客"_s);
    ed.RFgkzl.setValue(u"nl"_s, 30);
    ed.RFgkzl.post();
    // changeMessage holds one change for the posted new row. Its new-values map must name none of
    // the balance columns and neither insert stamp.
    const QCborArray changes = ed.RFgkzl.changeMessage().value(u"changes"_s).toArray();
    QCOMPARE(changes.size(), 1);
    const QCborMap written = changes.first().toMap().value(u"new"_s).toMap();
    for (const QString f : {u"ljf"_s, u"kyjf"_s, u"yyjf"_s, u"kyye"_s, u"ljcs"_s, u"ljje"_s, u"in_time"_s, u"in_by"_s})
        QVERIFY2(!written.contains(f), qPrintable(f));
    QVERIFY(ed.save());
    // Saving again without a change writes nothing: no new stamp.
    const QString id = custtest::Fixture::scalar(u"select ID from VX_gkzl"_s).toString();
    // The update stamps are cleared as owner, so that any write by the unchanged save would show
    // up as a new stamp.
    custtest::Fixture::exec(u"update VX_gkzl set up_time = null, up_by = null"_s);
    CustomerEditor again(&TDMDB::instance().RFConn);
    again.open(id, QDate::currentDate());
    QVERIFY(again.save());
    QVERIFY(custtest::Fixture::scalar(u"select up_time from VX_gkzl"_s).isNull());
    QVERIFY(custtest::Fixture::scalar(u"select up_by from VX_gkzl"_s).isNull());
}

void TestCustomers::duplicateCardRefused()
{
    useBackend();
    custtest::Fixture::addCustomer(u"D100"_s, u"已有"_s);
    CustomerEditor ed(&TDMDB::instance().RFConn);
    ed.open(QString(), QDate::currentDate());
    ed.RFgkzl.setValue(u"xm"_s, u"新人"_s);
    ed.RFgkzl.setValue(u"nl"_s, 20);
    // The card is typed with spaces around it. The check trims them and finds the existing D100.
    ed.RFgkzl.setValue(u"kh"_s, u" D100 "_s);
    QVERIFY(!ed.save());
    QCOMPARE(m_prompter.lastText(), u"卡号:[D100]已存在,请检查!"_s);
    // The refused card is emptied in the editor, so the row cannot be saved again with it.
    QVERIFY(ed.RFgkzl.value(u"kh"_s).toString().isEmpty());
    QCOMPARE(count(u"select count(*) from VX_gkzl"_s), 1);
}

void TestCustomers::missingNameOrAgeStoresNothing_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("age");
    QTest::addColumn<QString>("message");
    for (const auto &b : custtest::fixture().backends) {
        const QByteArray n = b.name.toUtf8();
        // A name of one space counts as empty. In the age row no age value is set at all.
        QTest::newRow(n + " no name") << b.name << u" "_s << u"30"_s << u"顾客姓名不能为空,请检查!"_s;
        QTest::newRow(n + " no age") << b.name << u"张"_s << QString() << u"顾客年龄不能为空,请检查!"_s;
    }
}

void TestCustomers::missingNameOrAgeStoresNothing()
{
    useBackend();
    QFETCH(QString, name);
    QFETCH(QString, age);
    QFETCH(QString, message);
    CustomerEditor ed(&TDMDB::instance().RFConn);
    ed.open(QString(), QDate::currentDate());
    ed.RFgkzl.setValue(u"xm"_s, name);
    if (!age.isEmpty())
        ed.RFgkzl.setValue(u"nl"_s, age.toInt());
    ed.ensurePrescription();
    ed.RFyg.setValue(u"c1_r"_s, u"-1.00"_s);
    QVERIFY(!ed.save());
    // Exactly one message is shown, so the check stops at the first empty field and stores neither
    // the customer nor the prescription.
    QCOMPARE(m_prompter.texts(), QStringList{message});
    QCOMPARE(count(u"select count(*) from VX_gkzl"_s), 0);
    QCOMPARE(count(u"select count(*) from VX_xsddyg"_s), 0);
    QCOMPARE(count(u"select count(*) from VX_NUMBM"_s), 0);   // no card number used up
}

void TestCustomers::editNeverChecksOwnCard()
{
    useBackend();
    const QString id = custtest::Fixture::addCustomer(u"E1"_s, u"老客"_s);
    CustomerEditor ed(&TDMDB::instance().RFConn);
    ed.open(id, QDate::currentDate());
    // Opening an existing id leaves isEdit false and does not open the prescription dataset.
    QVERIFY(!ed.isEdit());
    QVERIFY(!ed.RFyg.isOpen());
    ed.RFgkzl.setValue(u"xm"_s, u"老客人"_s);
    // Saving with the card unchanged succeeds and stamps up_by, so the duplicate check does not
    // catch the customer's own row.
    QVERIFY(ed.save());
    QCOMPARE(custtest::Fixture::scalar(u"select xm from VX_gkzl where kh = 'E1'"_s).toString(), u"老客人"_s);
    QCOMPARE(custtest::Fixture::scalar(u"select up_by from VX_gkzl"_s).toString(), u"系统管理员"_s);
}

void TestCustomers::uniqueCardInDatabase()
{
    // Two editors checking at the same moment both pass the client's check; the database
    // still keeps only one customer per card.
    useBackend();
    CustomerEditor a(&TDMDB::instance().RFConn), b(&TDMDB::instance().RFConn);
    for (CustomerEditor *e : {&a, &b}) {
        e->open(QString(), QDate::currentDate());
        e->RFgkzl.setValue(u"xm"_s, u"同卡"_s);
        e->RFgkzl.setValue(u"nl"_s, 30);
        e->RFgkzl.setValue(u"kh"_s, u"U1"_s);
        e->RFgkzl.post();
    }
    // Applies the first editor's posted row directly, without save's duplicate check. The second
    // must then be refused by the database with a DataError.
    TDMDB::instance().RFConn.apply({&a.RFgkzl});
    QVERIFY_THROWS_EXCEPTION(DataError, TDMDB::instance().RFConn.apply({&b.RFgkzl}));
    QCOMPARE(count(u"select count(*) from VX_gkzl"_s), 1);
}

// ---- card change and picks ------------------------------------------------------------------

void TestCustomers::cardChange()
{
    useBackend();
    custtest::Fixture::addCustomer(u"OLD1"_s, u"换卡"_s);
    custtest::Fixture::addCustomer(u"TAKEN"_s, u"别人"_s);
    // TAKEN names OLD1 in its jsrkh, so the change must rewrite that column as well as kh.
    custtest::Fixture::exec(u"update VX_gkzl set jsrkh = 'OLD1' where kh = 'TAKEN'"_s);
    // Puts one row pointing at OLD1 in each linked table, so the change can be counted table by
    // table.
    custtest::Fixture::addSlip(u"OLD1"_s, 1, 1, QDate::currentDate());
    custtest::Fixture::addPrescription(u"OLD1"_s, QDate::currentDate(), QString(), u"-1.00"_s);
    custtest::Fixture::exec(u"insert into VX_khjl (id, kh, bz) values ('J1', 'OLD1', 'x')"_s);
    custtest::Fixture::exec(u"insert into VX_dxfsjl (ID, kh, dxnr) values ('S1', 'OLD1', 'x')"_s);
    custtest::Fixture::exec(u"insert into VX_skd (ID, kh) values ('R1', 'OLD1')"_s);
    CustomerList list(&TDMDB::instance().RFConn);
    list.search({.card = u"OLD1"_s});

    // Each refusal returns false with its own message: a blank new card, then a blank old card,
    // then a new card that already exists.
    QVERIFY(!list.changeCard(u"OLD1"_s, u" "_s));
    QCOMPARE(m_prompter.lastText(), u"新卡号不能为空！"_s);
    QVERIFY(!list.changeCard(QString(), u"X"_s));
    QCOMPARE(m_prompter.lastText(), u"原卡号不能为空！"_s);
    QVERIFY(!list.changeCard(u"OLD1"_s, u"TAKEN"_s));
    QCOMPARE(m_prompter.lastText(), u"新卡号已经存在!"_s);

    // The new card is trimmed before use, and the list's current row is read again under it.
    QVERIFY(list.changeCard(u"OLD1"_s, u" NEW1 "_s));
    QCOMPARE(list.RFgkzl.value(u"kh"_s).toString(), u"NEW1"_s);
    for (const QString t : {u"VX_gkzl"_s, u"VX_xsdd"_s, u"VX_xsddyg"_s, u"VX_khjl"_s, u"VX_dxfsjl"_s, u"VX_skd"_s}) {
        QCOMPARE(count(u"select count(*) from "_s + t + u" where kh = 'OLD1'"_s), 0);
        QCOMPARE(count(u"select count(*) from "_s + t + u" where kh = 'NEW1'"_s), 1);
    }
    QCOMPARE(count(u"select count(*) from VX_gkzl where jsrkh = 'NEW1'"_s), 1);
    // The procedure refuses a taken card by itself too (another client in between).
    QVERIFY_THROWS_EXCEPTION(DataError, TDMDB::instance().RFConn.call(
        u"SP_GKZL_BGKH"_s, {{u"ykh"_s, u"NEW1"_s}, {u"xkh"_s, u"TAKEN"_s}, {u"usercode"_s, u"ADMIN"_s}}));
    QCOMPARE(count(u"select count(*) from VX_xsdd where kh = 'NEW1'"_s), 1);
}

void TestCustomers::slipPickTakesTodaysRegistration()
{
    useBackend();
    const QDate today = QDate::currentDate();
    custtest::Fixture::addCustomer(u"S1"_s, u"配镜"_s);
    custtest::Fixture::exec(u"update VX_gkzl set sr = '03.08' where kh = 'S1'"_s);
    // Three prescriptions are made: one three days ago, one today, and one tomorrow tied to a
    // slip. Picking for today takes today's -2.00.
    custtest::Fixture::addPrescription(u"S1"_s, today.addDays(-3), QString(), u"-1.00"_s);
    custtest::Fixture::addPrescription(u"S1"_s, today, QString(), u"-2.00"_s);
    custtest::Fixture::addPrescription(u"S1"_s, today.addDays(1), u"SLIPID"_s, u"-9.00"_s);
    CustomerList list(&TDMDB::instance().RFConn);
    list.mode = PickMode::SlipCard;
    list.search({.card = u"S1"_s});
    SlipPick p = list.slipPick(today);
    QVERIFY(p.prescription.has_value());
    QCOMPARE(p.prescription->cell(u"c1_r"_s), u"-2.00"_s);
    QCOMPARE(p.birthMonth, u"03"_s);
    QCOMPARE(p.birthDay, u"08"_s);
    QCOMPARE(p.customer.xm, u"配镜"_s);
    // Without one of today, the latest unlinked one; a slip's own prescription never.
    p = list.slipPick(today.addDays(10));
    // Ten days on, today's -2.00 is still the latest unlinked prescription, since tomorrow's -9.00
    // belongs to SLIPID.
    QCOMPARE(p.prescription->cell(u"c1_r"_s), u"-2.00"_s);
    // Each taken by a slip of its own: a slip has one prescription.
    custtest::Fixture::exec(u"update VX_xsddyg set ID = 'X' || substr(mxid, 2) where ID is null or ID = ''"_s);
    QVERIFY(!list.slipPick(today).prescription.has_value());
}

// ---- windows --------------------------------------------------------------------------------

void TestCustomers::windowSearchAsksOnlyInMaintainMode()
{
    useBackend();
    custtest::Fixture::addCustomer(u"A0123"_s, u"张三"_s);
    custtest::Fixture::addCustomer(u"B0456"_s, u"李四"_s);
    TFMgkzl *w = openList();
    QVERIFY(w);
    // The first confirmation is answered no. The list stays closed and Edit stays disabled.
    m_prompter.answers << false;
    click(w, u"btSearch"_s);
    QCOMPARE(m_prompter.texts(), QStringList{u"没有设定查询条件，数据量大查询时间比较长,确定查询吗?"_s});
    QVERIFY(!w->list().RFgkzl.isOpen());
    // Edit needs a row: disabled before any search.
    QVERIFY(!child<QAbstractButton>(w, u"sbEdit"_s)->isEnabled());
    m_prompter.answers << true;
    click(w, u"btSearch"_s);
    QCOMPARE(w->list().RFgkzl.rowCount(), 2);
    QVERIFY(child<QAbstractButton>(w, u"sbEdit"_s)->isEnabled());
    // A card in the box skips the question, and 12 matches only A0123.
    child<QLineEdit>(w, u"Lkh"_s)->setText(u"12"_s);
    m_prompter.clear();
    click(w, u"btSearch"_s);
    QVERIFY(m_prompter.texts().isEmpty());
    QCOMPARE(child<DataGrid>(w, u"DBGridEh1"_s)->rowCount(), 1);
    closeAll();

    // A picker with an empty card loads at once; mode 3 preselects the fitted customers.
    m_prompter.clear();
    w = openList(PickMode::Recheck);
    QCOMPARE(child<QComboBox>(w, u"Cgkfl"_s)->currentText(), u"已配顾客"_s);
    // Clearing the preselected category lets the search return both customers, still without a
    // question.
    child<QComboBox>(w, u"Cgkfl"_s)->setCurrentIndex(-1);
    click(w, u"btSearch"_s);
    QVERIFY(m_prompter.texts().isEmpty());
    QCOMPARE(w->list().RFgkzl.rowCount(), 2);
    closeAll();
    // A card from the caller is searched at once.
    w = openList(PickMode::SlipCard, u"B04"_s);
    QCOMPARE(child<QLineEdit>(w, u"Lkh"_s)->text(), u"B04"_s);
    QCOMPARE(w->list().RFgkzl.rowCount(), 1);
}

void TestCustomers::windowStoreScope()
{
    // "查本门店" on the list's code limits the list to the login store; without it the user's
    // store scope applies.
    useBackend();
    custtest::Fixture::addCustomer(u"H1"_s, u"本店"_s);
    custtest::Fixture::addCustomer(u"H2"_s, u"分店"_s);
    custtest::Fixture::exec(u"update VX_gkzl set mdbh = 'MD002' where kh = 'H2'"_s);
    // User U2 gets query rights on code 103, first with glmd Y and then N, and its rights are
    // reloaded after each change. H1 is in MD001 and H2 in MD002, so a search for H returns 1 row
    // with the limit and 2 without it.
    Session::current().userCode = u"U2"_s;
    custtest::Fixture::exec(u"insert into VX_xtqx (id, yhbh, cdbh, cx, glmd) values ('Q2', 'U2', '103', 'Y', 'Y')"_s);
    TDMDB::instance().GetrightData(u"U2"_s);
    TFMgkzl *w = openList(PickMode::SlipCard, u"H"_s);
    QCOMPARE(w->list().RFgkzl.rowCount(), 1);
    // currentCard is the card of the list's current row.
    QCOMPARE(w->list().currentCard(), u"H1"_s);
    closeAll();
    custtest::Fixture::exec(u"update VX_xtqx set glmd = 'N' where yhbh = 'U2'"_s);
    TDMDB::instance().GetrightData(u"U2"_s);
    w = openList(PickMode::SlipCard, u"H"_s);
    QCOMPARE(w->list().RFgkzl.rowCount(), 2);
}

void TestCustomers::windowPointsAndLaterWindows()
{
    useBackend();
    custtest::Fixture::addCustomer(u"P9"_s, u"积分"_s, 50);
    TFMgkzl *w = openList(PickMode::SlipCard, u"P9"_s);
    QVERIFY(w);
    // Reducing by 80 takes 50 down to 0, not below it. Clearing afterwards finds nothing to clear
    // and adds no journal row.
    m_prompter.inputs << u"80"_s;
    click(w, u"btSubPoints"_s);
    QCOMPARE(custtest::Fixture::scalar(u"select ljf from VX_gkzl"_s).toDouble(), 0.0);
    QCOMPARE(custtest::Fixture::scalar(u"select bz from VX_khjl"_s).toString(), u"原积分:50;修改后积分:0"_s);
    click(w, u"btClearPoints"_s);   // nothing left: no journal row
    QCOMPARE(count(u"select count(*) from VX_khjl"_s), 1);

    // Windows of later subsystems: disabled until they exist.
    for (const QString b : {u"btTopUp"_s, u"btSms"_s})
        QVERIFY(!child<QAbstractButton>(w, b)->isEnabled());
    bool opened = false;
    QVariantMap args;
    // Registering a window under kTopUpKey is what lets the button be enabled. The factory records
    // the arguments it is given, which carry the current card P9.
    WindowRegistry::instance().registerWindow(kTopUpKey, u"会员充值"_s, [&](const QVariantMap &a) {
        opened = true;
        args = a;
        return new BusinessWindow(QString(), u"会员充值"_s);
    });
    // Called after registering, so the button state reflects the new window.
    w->updateButtons();
    QVERIFY(child<QAbstractButton>(w, u"btTopUp"_s)->isEnabled());
    click(w, u"btTopUp"_s);
    QVERIFY(opened);
    QCOMPARE(args.value(u"kh"_s).toString(), u"P9"_s);
}

void TestCustomers::editorWindowNewCustomer()
{
    useBackend();
    auto *w = qobject_cast<TFMgkzl_edit *>(
        WindowRegistry::instance().open(kCustomerEditorKey, {{u"id"_s, QString()}}));
    QVERIFY(w);
    // An editor opened with an empty id starts as a new customer, shows its prescription panel and
    // is 550 pixels tall.
    QVERIFY(w->IsEdit());
    QVERIFY(child<QWidget>(w, u"PanelYg"_s)->isVisibleTo(w));
    QCOMPARE(w->height(), 550);
    // Saving a blank form is refused on the name first.
    click(w, u"sbSave"_s);
    QCOMPARE(m_prompter.lastText(), u"顾客姓名不能为空,请检查!"_s);
    type(child<QLineEdit>(w, u"Exm"_s), u"王小明"_s);
    type(child<QLineEdit>(w, u"Enl"_s), u"35"_s);
    // The editor's rules format when the box is left, not at the first keystroke.
    QLineEdit *sphere = child<QLineEdit>(w, u"Ec1_r"_s);
    type(sphere, u"3"_s);
    QCOMPARE(sphere->text(), u"3"_s);
    QVERIFY(w->editor().hasPrescription());
    QVERIFY(w->prescription()->leave(u"c1_r"_s));
    QCOMPARE(sphere->text(), u"-3.00"_s);
    // The sign is filtered out while typing, leaving 2, and the value is stored as 2.00 by the
    // time of the save.
    type(child<QLineEdit>(w, u"Ec9_l"_s), u"-2"_s);   // ADD takes no sign
    QCOMPARE(child<QLineEdit>(w, u"Ec9_l"_s)->text(), u"2"_s);
    click(w, u"sbSave"_s);
    QCOMPARE(m_prompter.lastText(), u"保存成功"_s);
    QCOMPARE(custtest::Fixture::scalar(u"select kh from VX_gkzl"_s).toString(), u"MD001000001"_s);
    // After the save, the card from the server's series is also shown in the card box.
    QCOMPARE(child<QLineEdit>(w, u"Ekh"_s)->text(), u"MD001000001"_s);
    QCOMPARE(custtest::Fixture::scalar(u"select c1_r from VX_xsddyg"_s).toString(), u"-3.00"_s);
    QCOMPARE(custtest::Fixture::scalar(u"select c9_l from VX_xsddyg"_s).toString(), u"2.00"_s);
    QCOMPARE(custtest::Fixture::scalar(u"select kh from VX_xsddyg"_s).toString(), u"MD001000001"_s);
}

// The list shows its own columns (titled, no field names, no key column) and its count with no
// row at all, and after a save of a new customer.
void TestCustomers::listColumnsAndCountWhateverTheRows()
{
    useBackend();
    TFMgkzl *list = openList();
    // A card that no customer has gives an empty grid, which must still show the titled columns.
    child<QLineEdit>(list, u"Lkh"_s)->setText(u"C7"_s);
    click(list, u"btSearch"_s);
    auto *grid = child<DataGrid>(list, u"DBGridEh1"_s);
    QCOMPARE(grid->rowCount(), 0);
    // Reads the header titles of the columns the grid shows, in order.
    auto titles = [grid] {
        QStringList out;
        for (int c : grid->visibleColumns())
            out << grid->sourceModel()->headerData(c, Qt::Horizontal).toString();
        return out;
    };
    const QStringList expected{u"区域"_s, u"门店名称"_s, u"顾客姓名"_s, u"卡号"_s, u"会员卡"_s, u"性别"_s, u"年龄"_s,
                               u"生日"_s, u"手机"_s, u"电话"_s, u"累计次数"_s, u"累计金额"_s, u"可用积分"_s,
                               u"累积分"_s, u"储值卡"_s, u"已配"_s, u"地址"_s, u"说明"_s};
    QCOMPARE(titles(), expected);
    // The first status panel shows the row count, 0 here.
    QCOMPARE(list->statusPanel(0), u"0"_s);
    // A new customer saved from the list: the same columns, the count of the rows shown.
    click(list, u"sbInsert"_s);
    // sbInsert opens the editor through the registry, and the test finds it again by its key.
    auto *w = qobject_cast<TFMgkzl_edit *>(WindowRegistry::instance().instanceOf(kCustomerEditorKey));
    QVERIFY(w);
    type(child<QLineEdit>(w, u"Exm"_s), u"新客"_s);
    type(child<QLineEdit>(w, u"Enl"_s), u"33"_s);
    type(child<QLineEdit>(w, u"Ekh"_s), u"C77"_s);
    click(w, u"sbSave"_s);
    QCOMPARE(m_prompter.lastText(), u"保存成功"_s);
    click(w, u"sbClose"_s);
    // Events are processed so that the list can react to the editor closing before it is checked.
    // C77 contains the searched C7.
    QCoreApplication::processEvents();
    QVERIFY(list->list().RFgkzl.locate(u"kh"_s, u"C77"_s));   // it matches the search
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(titles(), expected);
    QCOMPARE(list->statusPanel(0), QString::number(grid->rowCount()));
    QCOMPARE(list->statusPanel(0), QString::number(list->list().RFgkzl.rowCount()));
}

// 验光师: the name shows as soon as the number names an employee, the employee's own number is
// stored, an unknown number is refused; the list's history then shows the optometrist.
void TestCustomers::editorWindowOptometrist()
{
    useBackend();
    // The employee table is emptied and the single employee G001 added, so only that number is
    // known.
    custtest::Fixture::exec(u"delete from VX_ygzl"_s);
    custtest::Fixture::exec(u"insert into VX_ygzl (id, gh, xm, mdbh, ty) values ('E1', 'G001', '李明', 'MD001', 'N')"_s);
    auto *w = qobject_cast<TFMgkzl_edit *>(WindowRegistry::instance().open(kCustomerEditorKey, {{u"id"_s, QString()}}));
    QVERIFY(w);
    QLineEdit *ygy = child<QLineEdit>(w, u"Eygy"_s);
    QLabel *name = child<QLabel>(w, u"Lygym"_s);
    // An unknown number shows no name. Leaving the box reports it and empties it.
    type(ygy, u"X9"_s);
    QVERIFY(name->text().isEmpty());
    emit ygy->editingFinished();
    QCOMPARE(m_prompter.lastText(), u"验光师[X9]不存在,请检查!"_s);
    QVERIFY(ygy->text().isEmpty());
    // Lower-case g001 finds G001 while typing, and leaving the box rewrites it as the employee's
    // own number.
    type(ygy, u"g001"_s);
    QCOMPARE(name->text(), u"李明"_s);
    emit ygy->editingFinished();
    QCOMPARE(ygy->text(), u"G001"_s);
    // The prescription boxes are wide enough for the longest value.
    QLineEdit *axis = child<QLineEdit>(w, u"Ec3_r"_s);
    // The axis box must be at least as wide as -180.00 in its own font.
    QVERIFY(axis->width() >= axis->fontMetrics().horizontalAdvance(u"-180.00"_s));
    type(child<QLineEdit>(w, u"Exm"_s), u"验光"_s);
    type(child<QLineEdit>(w, u"Enl"_s), u"30"_s);
    type(child<QLineEdit>(w, u"Ec1_r"_s), u"-1"_s);
    click(w, u"sbSave"_s);
    QCOMPARE(m_prompter.lastText(), u"保存成功"_s);
    QCOMPARE(custtest::Fixture::scalar(u"select ygy from VX_xsddyg"_s).toString(), u"G001"_s);
    const QString card = w->card();
    click(w, u"sbClose"_s);
    // Reopening the list on the saved card shows one prescription, with the optometrist's name.
    TFMgkzl *list = openList(PickMode::SlipCard, card);
    QCOMPARE(list->list().RFyg.rowCount(), 1);
    QCOMPARE(list->list().RFyg.value(0, u"xm"_s).toString(), u"李明"_s);
}

void TestCustomers::editorWindowAsksAboutUnusualValues()
{
    useBackend();
    auto *w = qobject_cast<TFMgkzl_edit *>(WindowRegistry::instance().open(kCustomerEditorKey, {{u"id"_s, QString()}}));
    QVERIFY(w);
    type(child<QLineEdit>(w, u"Exm"_s), u"验光"_s);
    type(child<QLineEdit>(w, u"Enl"_s), u"30"_s);
    QLineEdit *pd = child<QLineEdit>(w, u"Ec5_r"_s);
    type(pd, u"64"_s);   // both eyes' distance typed in the right eye's box
    // The box is marked with a doubt property and a tooltip as soon as the value is typed, before
    // any save.
    QVERIFY(pd->property("doubt").toBool());
    QCOMPARE(pd->toolTip(), u"右眼瞳距[64]超出20到40毫米"_s);
    m_prompter.clear();
    click(w, u"sbSave"_s);   // answered no: nothing saved
    QStringList asked;
    for (const auto &p : m_prompter.shown)
        if (p.kind == u"ask"_s)
            asked << p.text;
    // Exactly one question was asked, and it names the doubtful box and its value.
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.first().contains(u"右眼瞳距[64]"_s));
    QVERIFY(!m_prompter.texts().contains(u"保存成功"_s));
    QCOMPARE(count(u"select count(*) from VX_xsddyg"_s), 0);
    // Answering yes saves the value as typed, 64.
    m_prompter.answers << true;
    click(w, u"sbSave"_s);
    QCOMPARE(m_prompter.lastText(), u"保存成功"_s);
    QCOMPARE(count(u"select count(*) from VX_xsddyg where c5_r = '64'"_s), 1);
    // A usual value clears the mark.
    pd->clear();
    type(pd, u"32"_s);
    QVERIFY(!pd->property("doubt").toBool());
    QVERIFY(pd->toolTip().isEmpty());
}

void TestCustomers::editorWindowDuplicateCard()
{
    useBackend();
    custtest::Fixture::addCustomer(u"DUP1"_s, u"已有"_s);
    TFMgkzl *list = openList();
    // Answers the empty-search question, so the list holds its rows before a new customer is
    // inserted.
    m_prompter.answers << true;
    click(list, u"btSearch"_s);
    click(list, u"sbInsert"_s);
    auto *w = qobject_cast<TFMgkzl_edit *>(WindowRegistry::instance().instanceOf(kCustomerEditorKey));
    QVERIFY(w);
    type(child<QLineEdit>(w, u"Exm"_s), u"新人"_s);
    type(child<QLineEdit>(w, u"Enl"_s), u"20"_s);
    type(child<QLineEdit>(w, u"Ekh"_s), u"DUP1"_s);
    click(w, u"sbSave"_s);
    QCOMPARE(m_prompter.lastText(), u"卡号:[DUP1]已存在,请检查!"_s);
    // The refused card is cleared in the box and no row is added. A fresh card then saves.
    QCOMPARE(child<QLineEdit>(w, u"Ekh"_s)->text(), QString());
    QCOMPARE(count(u"select count(*) from VX_gkzl"_s), 1);
    type(child<QLineEdit>(w, u"Ekh"_s), u"NEW2"_s);
    click(w, u"sbSave"_s);
    QCOMPARE(m_prompter.lastText(), u"保存成功"_s);
    click(w, u"sbClose"_s);
    QCoreApplication::processEvents();
    // The list shows the new customer when the editor closes.
    QVERIFY(list->list().RFgkzl.locate(u"kh"_s, u"NEW2"_s));
}

void TestCustomers::registrationWindowRightsAndRules()
{
    useBackend();
    custtest::Fixture::addCustomer(u"R1"_s, u"登记"_s);
    // A user without the right to create on the list's code cannot register.
    Session::current().userCode = u"U1"_s;
    TDMDB::instance().GetrightData(u"U1"_s);
    auto *w = qobject_cast<TFMgkygdj *>(WindowRegistry::instance().open(kRegistrationKey, {{u"kh"_s, u"R1"_s}}));
    QVERIFY(w);
    QLineEdit *sphere = child<QLineEdit>(w, u"Ec1_r"_s);
    type(sphere, u"1.5"_s);
    // Leaving the sphere box applies the registration rules, turning 1.5 into -1.50.
    QVERIFY(w->prescription()->leave(u"c1_r"_s));
    QCOMPARE(sphere->text(), u"-1.50"_s);
    type(child<QLineEdit>(w, u"Ec3_r"_s), u"abc"_s);   // no filter on the axis
    QCOMPARE(child<QLineEdit>(w, u"Ec3_r"_s)->text(), u"abc"_s);
    click(w, u"btnOk"_s);
    QCOMPARE(m_prompter.lastText(), u"用户[U1]没有[新建]权限"_s);
    QCOMPARE(count(u"select count(*) from VX_xsddyg"_s), 0);
    // A rights row with xz Y on code 103 grants creating. Rights are reloaded after the insert.
    custtest::Fixture::exec(u"insert into VX_xtqx (id, yhbh, cdbh, cx, xz) values ('Q1', 'U1', '103', 'Y', 'Y')"_s);
    TDMDB::instance().GetrightData(u"U1"_s);
    // A sphere that is not a number is refused with a message; nothing is saved.
    sphere->setText(u"1..5"_s);
    m_prompter.clear();
    click(w, u"btnOk"_s);
    QCOMPARE(m_prompter.lastText(), u"[1..5]不是有效的数值,请检查!"_s);
    QCOMPARE(count(u"select count(*) from VX_xsddyg"_s), 0);
    // +2 with 5 typed after it gives +25, saved as +25.00, and the axis keeps abc as typed.
    sphere->setText(u"+2"_s);
    type(sphere, u"5"_s);
    click(w, u"btnOk"_s);
    QCOMPARE(count(u"select count(*) from VX_xsddyg where kh = 'R1' and c1_r = '+25.00' and c3_r = 'abc'"_s), 1);
    // The registration is tied to no slip.
    QVERIFY(custtest::Fixture::scalar(u"select ID from VX_xsddyg"_s).toString().isEmpty());
}

void TestCustomers::cardChangeWindow()
{
    useBackend();
    custtest::Fixture::addCustomer(u"C1"_s, u"换卡"_s);
    TFMgkzl *list = openList(PickMode::SlipCard, u"C1"_s);
    // The card-change window opens showing the current card, read-only. OK with no new card is
    // refused. C2 then moves the customer and becomes the list's current card.
    click(list, u"btChangeCard"_s);
    auto *w = qobject_cast<TFMghk *>(WindowRegistry::instance().instanceOf(kCardChangeKey));
    QVERIFY(w);
    QCOMPARE(child<QLineEdit>(w, u"Lykh"_s)->text(), u"C1"_s);
    QVERIFY(child<QLineEdit>(w, u"Lykh"_s)->isReadOnly());
    click(w, u"btnOk"_s);
    QCOMPARE(m_prompter.lastText(), u"新卡号不能为空！"_s);
    child<QLineEdit>(w, u"Lxkh"_s)->setText(u"C2"_s);
    click(w, u"btnOk"_s);
    QCOMPARE(count(u"select count(*) from VX_gkzl where kh = 'C2'"_s), 1);
    QCOMPARE(list->list().currentCard(), u"C2"_s);
}

void TestCustomers::pickerModes_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("mode");
    // Modes 1 to 4 for each backend. The test body compares them with the list's PickMode as ints.
    for (const auto &b : custtest::fixture().backends)
        for (int m = 1; m <= 4; ++m)
            QTest::newRow(qPrintable(b.name + u" mode "_s + QString::number(m))) << b.name << m;
}

void TestCustomers::pickerModes()
{
    useBackend();
    QFETCH(int, mode);
    const QDate today = QDate::currentDate();
    // One customer with birthday 05.06, prescriptions yesterday and today, and a posted slip a
    // week ago, so every mode has something to pick.
    custtest::Fixture::addCustomer(u"M1"_s, u"选择"_s, 0, u"13912345678"_s);
    custtest::Fixture::exec(u"update VX_gkzl set sr = '05.06', dz = '西湖' where kh = 'M1'"_s);
    custtest::Fixture::addPrescription(u"M1"_s, today.addDays(-1), QString(), u"-1.00"_s);
    custtest::Fixture::addPrescription(u"M1"_s, today, QString(), u"-2.25"_s);
    custtest::Fixture::addSlip(u"M1"_s, 1, 1, today.addDays(-7));

    // The small test caller: what each mode writes into it.
    QVariantMap caller;
    bool ok = false;
    switch (mode) {
    case 1:
        ok = pickForSlip(u"M1"_s, [&](const SlipPick &p) {
            caller[u"Lkh"_s] = p.customer.kh;
            caller[u"Lxm"_s] = p.customer.xm;
            caller[u"Lsrm"_s] = p.birthMonth;
            caller[u"Lsrd"_s] = p.birthDay;
            caller[u"Ec1_r"_s] = p.prescription ? QVariant(p.prescription->cell(u"c1_r"_s)) : QVariant();
        });
        break;
    case 2:
        ok = pickIntroducer(u"M1"_s, [&](const QString &kh) { caller[u"Ljsrkh"_s] = kh; });
        break;
    case 3:
        ok = pickForRecheck([&](const QString &kh, const QDate &pjrq) {
            caller[u"kh"_s] = kh;
            caller[u"pjrq"_s] = pjrq;
        });
        break;
    case 4:
        ok = pickForTraining([&](const TrainingPick &p) {
            caller[u"gkkh"_s] = p.gkkh;
            caller[u"gkxm"_s] = p.gkxm;
            caller[u"sr"_s] = p.sr;
            caller[u"dh"_s] = p.dh;
            caller[u"dz"_s] = p.dz;
        });
        break;
    }
    QVERIFY(ok);
    auto *w = qobject_cast<TFMgkzl *>(WindowRegistry::instance().instanceOf(kCustomerListCode));
    QVERIFY(w);
    QCOMPARE(int(w->mode()), mode);
    // Modes 3 and 4 are opened without a card, so the test types M1 and searches.
    if (mode >= 3) {
        child<QLineEdit>(w, u"Lkh"_s)->setText(u"M1"_s);
        click(w, u"btSearch"_s);
    }
    // No mode asked for confirmation.
    QVERIFY(m_prompter.texts().isEmpty());
    auto *grid = child<DataGrid>(w, u"DBGridEh1"_s);
    QCOMPARE(grid->rowCount(), 1);
    // Double-clicking the first row picks it and closes the list. By then the mode's callback has
    // filled the caller map.
    emit grid->rowDoubleClicked(grid->sourceRowAt(0));
    QCoreApplication::processEvents();
    QVERIFY(!w->isVisible());   // a pick closes the list
    switch (mode) {
    case 1:
        QCOMPARE(caller.value(u"Lkh"_s).toString(), u"M1"_s);
        QCOMPARE(caller.value(u"Lxm"_s).toString(), u"选择"_s);
        QCOMPARE(caller.value(u"Lsrm"_s).toString(), u"05"_s);
        QCOMPARE(caller.value(u"Lsrd"_s).toString(), u"06"_s);
        QCOMPARE(caller.value(u"Ec1_r"_s).toString(), u"-2.25"_s);   // today's registration
        break;
    case 2:
        QCOMPARE(caller.value(u"Ljsrkh"_s).toString(), u"M1"_s);
        break;
    case 3:
        QCOMPARE(caller.value(u"kh"_s).toString(), u"M1"_s);
        // The recheck pick carries the slip's date, a week ago.
        QCOMPARE(caller.value(u"pjrq"_s).toDate(), today.addDays(-7));
        break;
    case 4:
        QCOMPARE(caller, (QVariantMap{{u"gkkh"_s, u"M1"_s}, {u"gkxm"_s, u"选择"_s}, {u"sr"_s, u"05.06"_s},
                                      {u"dh"_s, u"13912345678"_s}, {u"dz"_s, u"西湖"_s}}));
        break;
    }
}

void TestCustomers::prescriptionPicker()
{
    useBackend();
    custtest::Fixture::addCustomer(u"Y1"_s, u"复查"_s);
    custtest::Fixture::addSlip(u"Y1"_s, 1, 1, QDate::currentDate());
    // The slip's id ties the first prescription to it. The second, with no slip id, is a
    // registration, which the picker leaves out.
    const QString slip = custtest::Fixture::scalar(u"select ID from VX_xsdd"_s).toString();
    custtest::Fixture::addPrescription(u"Y1"_s, QDate::currentDate(), slip, u"-4.00"_s);
    custtest::Fixture::addPrescription(u"Y1"_s, QDate::currentDate(), QString(), u"-1.00"_s);   // a registration
    RecheckPick got;
    QVERIFY(ShowPrescriptionPicker(u"Y1"_s, 0, [&](const RecheckPick &v) { got = v; }));
    auto *w = qobject_cast<TFMygjl *>(WindowRegistry::instance().instanceOf(kPrescriptionPickerKey));
    QVERIFY(w);
    QCOMPARE(w->choice().RFygjl.rowCount(), 1);   // no registration, no slip without a total
    click(w, u"btSelect"_s);
    QCOMPARE(got.cell(u"c1_r"_s), u"-4.00"_s);
    // The pick carries the slip's fixed total of 100 and today's date.
    QCOMPARE(got.pjje, 100.0);
    QCOMPARE(got.pjrq, QDate::currentDate());
}

// The whole path over HTTP against a real vxserver that requires a login: log in, create a
// customer with a prescription, find it by its mnemonic, change its card, adjust its points
// while a second client adds points.
void TestCustomers::endToEndOverHttp()
{
    QFETCH(QString, backend);
    useBackend();
    // vxtest::ServerProcess gives ADMIN its test password and the store MD001.
    TDMDB::instance().RFConn.close();

    QList<vxtest::BackendDef> defs;
    for (const auto &b : custtest::fixture().backends)
        defs << vxtest::BackendDef{b.name, b.def, b.target};
    QTemporaryDir dir;
    vxtest::ServerProcess server;
    QString error;
    // Fails with the server's error text if the server cannot start in the temporary folder.
    QVERIFY2(server.start(dir.path(), defs, &error, 4), qPrintable(error));
    // def becomes the definition of the backend that this row tests.
    QString def;
    for (const auto &b : defs)
        if (b.name == backend)
            def = b.def;
    // Opens the connection and calls SP_Login as admin at MD001. Returns Ret, or -1 when Ret comes
    // back null.
    auto login = [&](Connection &c) {
        c.open(def, u"(0000)e2e"_s, u"0A-1B-2C-3D-4E-5F"_s);
        const CallResult r = c.call(u"SP_Login"_s, {{u"yhbh"_s, u"admin"_s}, {u"mm"_s, vxtest::kAdminPassword},
                                                    {u"mdbh"_s, u"MD001"_s}});
        return r.output(u"Ret"_s).isNull() ? -1 : r.output(u"Ret"_s).toInt();
    };
    // Builds a second client on a new HTTP transport to the same server port.
    auto http = [&] {
        TransportOptions o;
        o.address = u"127.0.0.1"_s;
        o.port = server.port();
        o.timeoutSeconds = 60;
        return std::make_unique<Connection>(makeTransport(o));
    };
    Connection &rf = TDMDB::instance().RFConn;
    {
        TransportOptions o;
        o.address = u"127.0.0.1"_s;
        o.port = server.port();
        o.timeoutSeconds = 60;
        rf.setTransport(makeTransport(o));
    }
    rf.open(def, u"(0000)e2e"_s, u"0A-1B-2C-3D-4E-5F"_s);
    // Before the login the server refuses the customer list.
    CustomerList before(&rf);
    // Before the login the search throws DataError. The connection is then closed, and the login
    // reopens it.
    QVERIFY_THROWS_EXCEPTION(DataError, before.search({.card = u"X"_s}));
    rf.close();
    QCOMPARE(login(rf), 0);
    setServiceConnection(&rf);

    CustomerEditor ed(&rf);
    ed.open(QString(), QDate::currentDate());
    ed.RFgkzl.setValue(u"xm"_s, u"赵敏"_s);
    ed.RFgkzl.setValue(u"nl"_s, 28);
    ed.ensurePrescription();
    // The sphere value goes through the editor's leave rule, turning 3 into -3.00.
    ed.RFyg.setValue(u"c1_r"_s, prescription::onLeave(RuleSet::Editor, 1, u"3"_s).text);
    QVERIFY(ed.save());
    const QString card = ed.card();
    QCOMPARE(card, u"MD001000001"_s);

    CustomerList list(&rf);
    list.mdsql = Session::current().storeScope;
    // zm is matched by prefix against the mnemonic filled in on save.
    list.search({.mnemonic = u"zm"_s});
    QCOMPARE(list.RFgkzl.rowCount(), 1);
    QCOMPARE(list.currentCard(), card);
    QCOMPARE(list.RFyg.rowCount(), 1);
    QCOMPARE(list.RFyg.value(0, u"c1_r"_s).toString(), u"-3.00"_s);

    QVERIFY(list.changeCard(card, u"VIP-0001"_s));
    QCOMPARE(list.currentCard(), u"VIP-0001"_s);
    QCOMPARE(count(u"select count(*) from VX_xsddyg where kh = 'VIP-0001'"_s), 1);

    // Points: this client takes points away while a second client adds points (a sale saved
    // meanwhile); both changes stay.
    custtest::Fixture::exec(u"update VX_gkzl set ljf = 1000 where kh = 'VIP-0001'"_s);
    auto other = http();
    QCOMPARE(login(*other), 0);
    constexpr int rounds = 20;
    // Balances move only through server procedures; a client statement may not.
    QVERIFY_THROWS_EXCEPTION(DataError, other->apply({}, {FollowUp::statement(
                                            u"update vx_gkzl set ljf = ljf + :z where kh = :kh"_s,
                                            {{u"z"_s, 5.0}, {u"kh"_s, u"VIP-0001"_s}})}));
    QString otherError;
    // The second client calls SP_GKZL_JFTZ directly while this thread adjusts through the list.
    std::thread t([&] {
        try {
            for (int i = 0; i < rounds; ++i)
                other->call(u"SP_GKZL_JFTZ"_s, {{u"kh"_s, u"VIP-0001"_s}, {u"jf"_s, 5.0}, {u"ql"_s, 0}});
        } catch (const std::exception &e) {
            otherError = QString::fromUtf8(e.what());
        }
    });
    for (int i = 0; i < rounds; ++i)
        list.adjustPoints(u"VIP-0001"_s, -3.0, false);
    t.join();
    QVERIFY2(otherError.isEmpty(), qPrintable(otherError));
    QCOMPARE(custtest::Fixture::scalar(u"select ljf from VX_gkzl where kh = 'VIP-0001'"_s).toDouble(),
             1000.0 + rounds * 5.0 - rounds * 3.0);
    QCOMPARE(count(u"select count(*) from VX_khjl where kh = 'VIP-0001'"_s), 2 * rounds);
    rf.close();
    other->close();
    // The server must exit with code 0.
    QCOMPARE(server.terminate(), 0);
}

// Pictures of the list and the editor for review (only when VX_SHOTS_DIR names a folder).
void TestCustomers::screenshots()
{
    const QString dir = qEnvironmentVariable("VX_SHOTS_DIR");
    if (dir.isEmpty())
        QSKIP("VX_SHOTS_DIR not set");
    // Runs on SQLite only.
    custtest::fixture().use(u"sqlite"_s);
    const QDate today = QDate::currentDate();
    const QStringList names{u"王小明"_s, u"李娜"_s, u"张伟"_s, u"刘芳"_s, u"陈静"_s, u"杨洋"_s};
    for (int i = 0; i < names.size(); ++i) {
        // Six customers, MD001000001 to MD001000006, with growing balances. Every second one gets
        // a slip dated 0, 20 or 40 days ago.
        const QString kh = u"MD00100000%1"_s.arg(i + 1);
        custtest::Fixture::addCustomer(kh, names.at(i), 120 + i * 35, u"1391234567%1"_s.arg(i), u"0571-8800%1"_s.arg(i));
        custtest::Fixture::exec(u"update VX_gkzl set xb = :xb, sr = '03.1' || :d, dz = '杭州市西湖区文三路' || :d, "
                                "ljcs = :n, ljje = :je, kyye = :ye where kh = :kh"_s,
                                {{u"xb"_s, i % 2 ? u"女"_s : u"男"_s}, {u"d"_s, QString::number(i)}, {u"n"_s, i},
                                 {u"je"_s, 880.0 * i}, {u"ye"_s, 50.0 * i}, {u"kh"_s, kh}});
        if (i % 2 == 0)
            custtest::Fixture::addSlip(kh, 1, 1, today.addDays(-i * 10));
    }
    custtest::Fixture::addPrescription(u"MD001000001"_s, today, QString(), u"-2.25"_s);
    // The update has no where clause, so it fills both eyes' values on every prescription row, and
    // only today's row exists at this point.
    custtest::Fixture::exec(u"update VX_xsddyg set c1_l = '-2.00', c2_r = '-0.50', c2_l = '-0.75', c3_r = '180', "
                            "c3_l = '175', c5_r = '31', c5_l = '31', ygbz = '初次配镜'"_s);
    custtest::Fixture::exec(u"insert into VX_dxfsjl (ID, kh, dxnr, in_time) values ('S1', 'MD001000001', "
                            "'【总店】王先生您好，您的眼镜已到店，请尽快取镜。', :t)"_s,
                            {{u"t"_s, QDateTime(today, QTime(10, 30))}});
    TFMgkzl *list = openList();
    m_prompter.answers << true;
    click(list, u"btSearch"_s);
    // The window is resized and events processed before grab, so the picture shows the laid-out
    // list.
    list->resize(1200, 720);
    QCoreApplication::processEvents();
    QVERIFY(list->grab().save(dir + u"/customers-list.png"_s));
    auto *ed = qobject_cast<TFMgkzl_edit *>(WindowRegistry::instance().open(kCustomerEditorKey, {{u"id"_s, QString()}}));
    type(child<QLineEdit>(ed, u"Exm"_s), u"赵敏"_s);
    type(child<QLineEdit>(ed, u"Enl"_s), u"28"_s);
    type(child<QLineEdit>(ed, u"Esj"_s), u"13900001111"_s);
    type(child<QLineEdit>(ed, u"Ec1_r"_s), u"3"_s);
    ed->prescription()->leave(u"c1_r"_s);
    QCoreApplication::processEvents();
    QVERIFY(ed->grab().save(dir + u"/customers-edit.png"_s));
}

// Provides main, creating the application object that the widgets need.
QTEST_MAIN(TestCustomers)
#include "tst_customers.moc"
