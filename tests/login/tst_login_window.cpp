// The login window against a server that speaks the login contract: the order of the checks,
// the store-number rule, each refusal of the server, and what a successful login leaves behind
// (login values, settings, client label, rights).
#include "loginfixture.h"

#include "app/log.h"
#include "workspace/loginvalues.h"

#include <QDate>
#include <QtTest>

using namespace logintest;
using namespace vx;

// Each test builds its own LoginFixture, so the settings file, server data and session start
// fresh.
class TestLoginWindow : public QObject {
    Q_OBJECT
private slots:
    void titleSizeControlsAndDragging()
    {
        LoginFixture fx;
        TFMLogin w(fx.options());
        LoginControls c{w};
        QCOMPARE(w.windowTitle(), u"用户登录"_s);
        QCOMPARE(w.size(), QSize(779, 491));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(c.ok()->text(), u"登  录"_s);
        QCOMPARE(c.exit()->text(), u"退  出"_s);
        QCOMPARE(c.pass()->echoMode(), QLineEdit::Password);
        // The group list holds two fixed entries; the tests type "A" or pick index 1 for "B".
        QCOMPARE(c.groups()->count(), 2);
        QCOMPARE(c.groups()->itemText(1), u"B"_s);
        QVERIFY(c.updateLabel()->isHidden());
        QVERIFY(c.progress()->isHidden());

        // The picture drags the window.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QPoint before = w.pos();
        // Press at (100, 100) and move to (140, 130) with the left button held; the window must
        // follow by the difference, (40, 30).
        QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(100, 100));
        // Built by hand so the move event carries the held left button.
        QMouseEvent move(QEvent::MouseMove, QPointF(140, 130), w.mapToGlobal(QPointF(140, 130)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(140, 130));
        QCOMPARE(w.pos(), before + QPoint(40, 30));
    }

    void showingReadsTheSettings()
    {
        // Indexes 1 select the second store, "(MD02)二店 " with its trailing blank, and the second
        // group, "B"; the code is shown as stored, in lower case.
        LoginFixture fx("[Login]\r\nUserCode=u1\r\nUSerDept=1\r\nUserGroup=1\r\n");
        TFMLogin w(fx.options());
        LoginControls c{w};
        QVERIFY(w.prepare());
        QCOMPARE(c.code()->text(), u"u1"_s);
        QCOMPARE(c.dept()->count(), 2);
        QCOMPARE(c.dept()->itemText(0), u"(MD01)总店"_s);
        QCOMPARE(c.dept()->currentText(), u"(MD02)二店 "_s);
        QCOMPARE(c.groups()->currentText(), u"B"_s);
        // prepare also copies the login info into the session: XTCZSJ becomes rebuildMobile and
        // isgsp is kept as its text.
        QCOMPARE(Session::current().rebuildMobile, u"13800000000"_s);
        QCOMPARE(Session::current().isgsp, u"1"_s);
        QVERIFY(infos(fx.prompter).isEmpty());
    }

    void missingSettingsFileClosesTheWindow()
    {
        // The null ini skips writing, and the remove covers a file left from another test in the
        // same folder.
        LoginFixture fx(QByteArray{});
        QFile::remove(settingsFilePath());
        TFMLogin w(fx.options());
        QVERIFY(!w.prepare());
        // prepare fails before any login call, and ShowLogin reports false for the same reason.
        QCOMPARE(infos(fx.prompter), QStringList{u"软件无配置文档,请先配置!"_s});
        QVERIFY(fx.server->callsOf(u"SP_Login"_s).isEmpty());
        QVERIFY(!ShowLogin(fx.options()));
    }

    void typingTheCodeKeepsTheStoreText()
    {
        LoginFixture fx;
        TFMLogin w(fx.options());
        LoginControls c{w};
        c.dept()->setEditText(u"(MD09)别的店"_s);
        // No user "u" exists, so the store list empties; the code is sent as typed, lower case
        // included.
        c.code()->setText(u"u"_s);
        QCOMPARE(c.dept()->count(), 0);
        c.code()->setText(u"u1"_s);
        QCOMPARE(c.dept()->count(), 2);
        // Reloading the list keeps the text the user typed even though it is not one of the
        // entries.
        QCOMPARE(c.dept()->currentText(), u"(MD09)别的店"_s);
        QCOMPARE(fx.server->callsOf(u"SP_LoginStores"_s).last().value(u"yhbh"_s).toString(), u"u1"_s);
    }

    void aSingleStoreIsChosenForTheUser()
    {
        LoginFixture fx;
        TFMLogin w(fx.options());
        LoginControls c{w};
        c.dept()->setEditText(u"(MD02)二店 "_s);
        // With exactly one store the window replaces the typed text with that entry.
        c.code()->setText(u"admin"_s);   // one store
        QCOMPARE(c.dept()->count(), 1);
        QCOMPARE(c.dept()->currentIndex(), 0);
        QCOMPARE(c.dept()->currentText(), u"(MD01)总店"_s);
        c.code()->setText(u"u1"_s);      // two stores: nothing is chosen for the user
        QCOMPARE(c.dept()->count(), 2);
        // The text is the ADMIN choice from before; with two stores it is left alone.
        QCOMPARE(c.dept()->currentText(), u"(MD01)总店"_s);
        c.dept()->setEditText(QString());
        c.code()->setText(u"u"_s);
        c.code()->setText(u"u1"_s);
        // A cleared store text stays empty after reloading two stores.
        QCOMPARE(c.dept()->currentText(), QString());
    }

    void theUserCodeComesFirst()
    {
        LoginFixture fx;
        TFMLogin w(fx.options());
        LoginControls c{w};
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QApplication::setActiveWindow(&w);
        c.code()->setFocus();
        // Tab walks code, store, group, password, in that order down the form.
        for (QWidget *next : {static_cast<QWidget *>(c.dept()), static_cast<QWidget *>(c.groups()),
                              static_cast<QWidget *>(c.pass())}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *f = QApplication::focusWidget();
            // An editable combo gives focus to its inner line edit, so the parent counts as well.
            QVERIFY(f == next || f->parentWidget() == next);
        }
        QVERIFY(c.code()->y() < c.dept()->y());
        QVERIFY(c.dept()->y() < c.groups()->y() && c.groups()->y() < c.pass()->y());
    }

    void escapeAsksBeforeQuitting()
    {
        LoginFixture fx;
        TFMLogin w(fx.options());
        LoginControls c{w};
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        c.pass()->setFocus();
        // The first Escape is answered Cancel and must leave the window open; the second is
        // answered OK and closes it rejected.
        fx.prompter.answers = {false};
        QTest::keyClick(c.pass(), Qt::Key_Escape);
        QCOMPARE(fx.prompter.shown.size(), 1);
        QCOMPARE(fx.prompter.shown.last().kind, u"okcancel"_s);
        QCOMPARE(fx.prompter.shown.last().text, u"确定退出本系统吗？"_s);
        QVERIFY(w.isVisible());
        fx.prompter.answers = {true};
        QTest::keyClick(c.pass(), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        // The exit button needs no question.
        TFMLogin again(fx.options());
        LoginControls c2{again};
        again.show();
        fx.prompter.clear();
        c2.exit()->click();
        QVERIFY(!again.isVisible());
        QVERIFY(fx.prompter.shown.isEmpty());
    }

    void checksInOrder_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        const QString store = u"(MD01)总店"_s;
        // Everything is empty here but only the store message appears, which shows the store is
        // checked first.
        QTest::newRow("everything empty") << u"  "_s << u""_s << u""_s << u""_s << u"门店信息不能空,请检查!"_s;
        QTest::newRow("no user code") << store << u" "_s << u"A"_s << u"pw1"_s << u"登录工号不能空,请检查!"_s;
        // Group "C" is not in the list and the password is empty, yet the group message wins, so
        // the group is checked before the password.
        QTest::newRow("group and password wrong") << store << u"U1"_s << u"C"_s << u""_s << u"班组不能空或错误,请检查!"_s;
        QTest::newRow("no group") << store << u"U1"_s << u""_s << u"pw1"_s << u"班组不能空或错误,请检查!"_s;
        // A password of only blanks counts as empty.
        QTest::newRow("blank password") << store << u"U1"_s << u"A"_s << u"   "_s << u"登录密码不能空,请检查!"_s;
    }
    void checksInOrder()
    {
        QFETCH(QString, store);
        QFETCH(QString, code);
        QFETCH(QString, group);
        QFETCH(QString, password);
        QFETCH(QString, message);
        LoginFixture fx;
        TFMLogin w(fx.options());
        LoginControls c{w};
        c.fill(store, code, group, password);
        w.GokClick();
        QCOMPARE(infos(fx.prompter), QStringList{message});
        // A local refusal never reaches the server, leaves the OK button enabled and logs nobody
        // in.
        QVERIFY(fx.server->callsOf(u"SP_Login"_s).isEmpty());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(c.ok()->isEnabled());
        QVERIFY(!Session::current().loggedIn());
    }

    void serverRefusals_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("passwordCleared");
        QTest::newRow("wrong password") << u"(MD01)总店"_s << u"nope"_s << u"登录工号或密码有误,请检查!"_s << true;
        QTest::newRow("no right on the store") << u"(MD07)七店"_s << u"pw1"_s << u"门店信息有误或没有门店权限,请检查!"_s << false;
        QTest::newRow("too many attempts") << u"(MD01)总店"_s << u"locked"_s << u"登录失败次数过多，请稍后再试"_s << false;
        QTest::newRow("server error") << u"(MD01)总店"_s << u"boom"_s << u"登录失败！"_s << false;
    }
    void serverRefusals()
    {
        QFETCH(QString, store);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(bool, passwordCleared);
        LoginFixture fx;
        // An empty map lets the server answer from its own data, which covers the wrong password
        // and the unknown store MD07; "boom" returns a transport error and "locked" a refusal with
        // the server's own message.
        fx.server->callHook = [](const QString &proc, const QVariantMap &p) -> QCborMap {
            if (proc != u"SP_Login"_s)
                return {};
            if (p.value(u"mm"_s) == u"boom"_s)
                return wire::errorAnswer(u"数据库连接中断"_s);
            if (p.value(u"mm"_s) != u"locked"_s)
                return {};
            QCborMap a, out;
            // Ret 3 with Msg: the window shows the server's text as it stands.
            out.insert(u"Ret"_s, 3);
            out.insert(u"Msg"_s, u"登录失败次数过多，请稍后再试"_s);
            a.insert(u"ok"_s, true);
            a.insert(u"out"_s, out);
            return a;
        };
        TFMLogin w(fx.options());
        LoginControls c{w};
        c.fill(store, u"U1"_s, u"A"_s, password);
        // A refused login must not relabel the client.
        const QString labelBefore = fx.server->label;
        w.GokClick();
        QCOMPARE(infos(fx.prompter), QStringList{message});
        QCOMPARE(fx.server->callsOf(u"SP_Login"_s).size(), 1);
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(c.ok()->isEnabled());
        QVERIFY(!Session::current().loggedIn());
        QCOMPARE(fx.server->label, labelBefore);
        // Only a wrong password clears the password field; the other refusals keep what was typed.
        QCOMPARE(c.pass()->text(), passwordCleared ? QString() : password);
        QVERIFY(fx.server->queriesOn(u"VX_xtqx"_s).isEmpty());
        // The user sees only the short message; the server's reason goes to the daily log.
        if (password == u"boom"_s) {   // the reason goes to the daily log
            QFile log(logFilePathFor(QDate::currentDate()));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(log.readAll()).contains(u"数据库连接中断"_s));
        }
    }

    void successfulLoginFillsTheLoginValues()
    {
        // MyMemu=3 is expected to become the session's defaultGroup.
        LoginFixture fx("[Login]\r\nMyMemu=3\r\n");
        TFMLogin w(fx.options());
        LoginControls c{w};
        QVERIFY(w.prepare());
        // The code and password go to the server trimmed but in their typed case, while the
        // session gets the server's upper-case "U1".
        c.code()->setText(u" u1 "_s);   // lower case, blanks around
        c.dept()->setCurrentIndex(1);
        c.groups()->setCurrentIndex(1);
        c.pass()->setText(u" pw1 "_s);
        w.GokClick();
        QVERIFY2(infos(fx.prompter).isEmpty(), qPrintable(infos(fx.prompter).join(u'|')));
        QCOMPARE(w.result(), int(QDialog::Accepted));

        const QVariantMap sent = fx.server->callsOf(u"SP_Login"_s).value(0);
        QCOMPARE(sent.value(u"yhbh"_s).toString(), u"u1"_s);
        QCOMPARE(sent.value(u"mm"_s).toString(), u"pw1"_s);
        QCOMPARE(sent.value(u"mdbh"_s).toString(), u"MD02"_s);

        const Session &s = Session::current();
        QCOMPARE(s.userCode, u"U1"_s);
        QCOMPARE(s.userName, u"张三"_s);
        QCOMPARE(s.position, u"验光师"_s);
        QCOMPARE(s.signature, u"用心服务"_s);
        QCOMPARE(s.faceFile, u"u1.jpg"_s);
        QVERIFY(s.maySeeCost);
        QVERIFY(!s.mayChangeDates);
        QCOMPARE(s.storeCode, u"MD02"_s);
        // The store name comes from "(MD02)二店 " with its trailing blank trimmed.
        QCOMPARE(s.storeName, u"二店"_s);
        // MD02's store row has no warehouse, so the default warehouse is empty.
        QCOMPARE(s.defaultWarehouse, QString());
        QCOMPARE(s.shiftGroup, u"B"_s);
        QCOMPARE(s.defaultGroup, 3);
        QCOMPARE(s.isgsp, u"1"_s);
        QCOMPARE(s.rebuildMobile, u"13800000000"_s);

        // The five clauses carry the user code (upper case) and the store as bound values only.
        const QList<std::pair<SqlWhere, QString>> clauses{
            {s.storeScope, u"VX_xtmd"_s}, {s.salesStoreScope, u"xscx"_s},
            {s.warehouseScope, u"VX_xtck"_s}, {s.stockWarehouseScope, u"cccx"_s}};
        // Each clause names its table or flag column, binds the code through upper(yhbh)=: and
        // never holds U1 in its text.
        for (const auto &[clause, table] : clauses) {
            QVERIFY(clause.text().contains(table));
            QVERIFY(clause.text().contains(u"upper(yhbh)=:"_s));
            QCOMPARE(clause.values().values(), QVariantList{u"U1"_s});
            QVERIFY(!clause.text().contains(u"U1"_s, Qt::CaseInsensitive));
        }
        QCOMPARE(s.ownStore.values().values(), QVariantList{u"MD02"_s});
        // ownStore binds MD02 the same way and filters by mdbh.
        QVERIFY(s.ownStore.text().startsWith(u"mdbh="_s));

        // Client label of the logged-in form.
        QCOMPARE(fx.server->label, clientLabel(u"U1"_s, u"张三"_s, u"MD02"_s, u"二店"_s));
        QCOMPARE(TDMDB::instance().RFConn.label(), fx.server->label);

        // Rights of that user only, asked with the upper-case code.
        QCOMPARE(fx.server->queriesOn(u"VX_xtqx"_s).last().value(u"yhbh"_s).toString(), u"U1"_s);
        // Both of U1's rights rows, Y and N alike, and both of its stores are loaded.
        QCOMPARE(TDMDB::instance().USer_Right.rowCount(), 2);
        QCOMPARE(TDMDB::instance().USer_xtmd.rowCount(), 2);

        // The choice is remembered for the next start.
        Settings ini;
        // The code is stored as typed after trimming, with the store and group indexes;
        // showingReadsTheSettings reads these keys back.
        QCOMPARE(ini.userCode(), u"u1"_s);
        QCOMPARE(ini.userDept(), 1);
        QCOMPARE(ini.userGroup(), 1);
    }

    void storeTextWithoutParenthesisIsTheStoreNumber()
    {
        LoginFixture fx;
        TFMLogin w(fx.options());
        LoginControls c{w};
        // Blanks around a bare number are trimmed, giving MD01, whose row supplies the default
        // warehouse CK01.
        c.fill(u"  MD01 "_s, u"U1"_s, u"A"_s, u"pw1"_s);
        w.GokClick();
        QCOMPARE(fx.server->callsOf(u"SP_Login"_s).value(0).value(u"mdbh"_s).toString(), u"MD01"_s);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(Session::current().storeCode, u"MD01"_s);
        QCOMPARE(Session::current().defaultWarehouse, u"CK01"_s);
    }

    void storeNumberRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("number");
        QTest::newRow("entry") << u"(MD01)总店"_s << u"MD01"_s;
        QTest::newRow("blanks around") << u"  (MD01)总店 "_s << u"MD01"_s;
        QTest::newRow("no parenthesis") << u" MD01 "_s << u"MD01"_s;
        // The number ends at the first closing parenthesis, so "(新)" in the name does not matter.
        QTest::newRow("name with parenthesis") << u"(MD3)店(新)"_s << u"MD3"_s;
    }
    void storeNumberRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, number);
        QCOMPARE(storeNumberFromText(text), number);
    }

    void enterInThePasswordPressesOk()
    {
        LoginFixture fx;
        TFMLogin w(fx.options());
        LoginControls c{w};
        c.fill(u"(MD01)总店"_s, u"U1"_s, u"A"_s, u"pw1"_s);
        // Return in the password field runs the same login as the OK button.
        QTest::keyClick(c.pass(), Qt::Key_Return);
        QCOMPARE(fx.server->callsOf(u"SP_Login"_s).size(), 1);
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    void firstRunAsksForAdminsPassword_data()
    {
        QTest::addColumn<int>("embedded");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("message");
        QTest::newRow("set") << 1 << QStringList{u"Gx7!pass"_s, u"Gx7!pass"_s} << true
                             << u"系统管理员ADMIN的登录密码已设置，请用新密码登录"_s;
        QTest::newRow("not the same") << 1 << QStringList{u"a1"_s, u"a2"_s} << false
                                      << u"两次输入的密码不一致，未设置系统管理员密码"_s;
        QTest::newRow("empty") << 1 << QStringList{u" "_s, u" "_s} << false << u"登录密码不能空,请检查!"_s;
        // No scripted input means the first prompt is cancelled and no further question follows.
        QTest::newRow("cancelled") << 1 << QStringList{} << false << QString();
        // A remote window never asks, whatever the inputs.
        QTest::newRow("remote server") << 0 << QStringList{u"x"_s, u"x"_s} << false << QString();
    }
    void firstRunAsksForAdminsPassword()
    {
        QFETCH(int, embedded);
        QFETCH(QStringList, inputs);
        QFETCH(bool, set);
        QFETCH(QString, message);
        LoginFixture fx;
        // users[1] is ADMIN; its password is cleared and the server reports that it needs one.
        fx.server->users[1].password.clear();
        fx.server->info.insert(u"NeedsAdminPassword"_s, 1);
        fx.prompter.inputs = inputs;
        TFMLogin w(fx.options(embedded));
        QVERIFY(w.prepare());
        QCOMPARE(infos(fx.prompter), message.isEmpty() ? QStringList{} : QStringList{message});
        const auto calls = fx.server->callsOf(u"SP_FirstPassword"_s);
        QCOMPARE(calls.size(), set ? 1 : 0);
        if (set) {
            QCOMPARE(calls[0].value(u"yhbh"_s).toString(), u"ADMIN"_s);
            QCOMPARE(calls[0].value(u"mm"_s).toString(), u"Gx7!pass"_s);
            for (const auto &shown : fx.prompter.shown)   // the password is never shown
                QVERIFY(!shown.text.contains(u"Gx7!pass"_s));
        }
        int asked = 0;
        for (const auto &shown : fx.prompter.shown)
            asked += shown.kind == u"input"_s;
        // Worked through: "set" and "not the same" give min(2, max(1, 2)) = 2, "empty" also 2
        // because both are asked before checking, "cancelled" min(2, max(1, 0)) = 1, and remote 0.
        QCOMPARE(asked, embedded ? qMin(2, qMax(1, int(inputs.size()))) : 0);

        // Asked once per window: typing the code again does not ask again.
        fx.prompter.clear();
        // Typing the code again reloads the stores but does not ask for the password a second
        // time.
        LoginControls{w}.code()->setText(u"ADMIN"_s);
        QVERIFY(fx.prompter.shown.isEmpty());
        if (set) {   // and the new password logs in
            // The lower-case "admin" logs in with the new password as ADMIN.
            LoginControls{w}.fill(u"(MD01)总店"_s, u"admin"_s, u"A"_s, u"Gx7!pass"_s);
            w.GokClick();
            QCOMPARE(w.result(), int(QDialog::Accepted));
            QCOMPARE(Session::current().userCode, u"ADMIN"_s);
        }
    }
};

namespace logintest {
// Returns the failure count from qExec.
int runWindowTests(int argc, char **argv)
{
    TestLoginWindow t;
    return QTest::qExec(&t, argc, argv);
}
} // namespace logintest

#include "tst_login_window.moc"
