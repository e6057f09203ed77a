/*
 * Each LoginFixture gives one test its own program folder and settings file, then points the data
 * module's RFConn at a FakeServer filled with two users, their store rights and menu rights. It
 * also installs the scripted prompter, empties the current session and sets the process settings.
 * The order matters: the settings file and program folder exist before any window reads them, and
 * the connection is open before a window asks the server for login info or stores. Tests change
 * `server` fields after construction to script each case; the destructor undoes the global hooks.
 */
#pragma once
// The login window's fixture: a program folder of its own with VXSet.ini, the data module's
// connection on a FakeServer, a scripted prompter and fresh login values.

#include "fakeserver.h"

#include "app/paths.h"
#include "app/settings.h"
#include "app/startup_settings.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "workspace/login.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

namespace logintest {

struct LoginFixture {
    QTemporaryDir dir;
    // Handed to RFConn through a unique_ptr in the constructor, so the connection owns it; the
    // fixture keeps this pointer only to script and inspect the server.
    FakeServer *server = new FakeServer;
    vx::ScriptedPrompter prompter;

    // A default-constructed QByteArray is null and skips the write, which leaves no settings file;
    // an empty literal "" is not null and would create an empty file.
    explicit LoginFixture(const QByteArray &ini = "[DataSet]\r\nSerNameAdd=local\r\n")
    {
        // The trailing slash is needed because callers join file names straight onto programDir(),
        // as in programDir() + "vxerp".
        vx::setProgramDir(dir.path() + u'/');
        vx::prepareFolders();
        QFile f(vx::settingsFilePath());
        if (!ini.isNull() && f.open(QIODevice::WriteOnly))
            f.write(ini);
        f.close();
        // HasMain and HasReports at 0 keep the update paths off, and NeedsAdminPassword at 0 keeps
        // the first-run password prompt off; the update and first-run tests insert other values
        // over these.
        server->info = {{u"XTCZSJ"_s, u"13800000000"_s}, {u"isgsp"_s, u"1"_s}, {u"HasMain"_s, 0},
                        {u"HasReports"_s, 0}, {u"NeedsAdminPassword"_s, 0}};
        // Index 1 is ADMIN; the first-run test clears users[1].password to mimic a database
        // without an administrator password.
        server->users = {User{u"U1"_s, u"张三"_s, u"pw1"_s, u"Y"_s, u"N"_s, u"u1_jpg"_s,
                              u"验光师"_s, u"用心服务"_s},
                         User{u"ADMIN"_s, u"系统管理员"_s, u"adminpw"_s}};
        // U1 gets two stores, so the window never picks one for it; MD02's name ends in a blank
        // and has no warehouse, which the window tests check for trimming and an empty default
        // warehouse. ADMIN has exactly one store.
        server->stores = {StoreRight{u"U1"_s, u"MD01"_s, u"总店"_s, u"CK01"_s},
                          StoreRight{u"U1"_s, u"MD02"_s, u"二店 "_s, u""_s},
                          StoreRight{u"ADMIN"_s, u"MD01"_s, u"总店"_s, u"CK01"_s}};
        // Both of U1's rows come back after login whatever their Y/N flag, which is why the window
        // test expects two rights rows.
        server->rights = {RightRow{u"U1"_s, u"301"_s, u"Y"_s}, RightRow{u"U1"_s, u"103"_s, u"N"_s},
                          RightRow{u"ADMIN"_s, u"701"_s, u"Y"_s}};
        auto &conn = vx::TDMDB::instance().RFConn;
        conn.setTransport(std::unique_ptr<vx::Transport>(server));
        conn.open(u"VXS"_s, vx::clientLabelBeforeLogin(), u"00-11-22-33-44-55"_s);
        vx::setPrompter(&prompter);
        // Resets the session so a login from an earlier test cannot leak into this one.
        vx::Session::current() = vx::Session();
        vx::StartupSettings s;
        s.outcome = vx::StartupOutcome::Ok;
        // Matches the SerNameAdd value written to the settings file above.
        s.serverAddress = u"local"_s;
        vx::setProcessSettings(s);
    }
    // Clears the prompter first, then closes both rights datasets before the connection they read
    // through.
    ~LoginFixture()
    {
        vx::setPrompter(nullptr);
        vx::TDMDB::instance().USer_Right.close();
        vx::TDMDB::instance().USer_xtmd.close();
        vx::TDMDB::instance().RFConn.close();
    }

    // embedded 0 is the remote case; only embedded windows ask for the administrator's first
    // password.
    static vx::LoginOptions options(int embedded = 0)
    {
        vx::LoginOptions o;
        o.embedded = embedded;
        o.programName = u"vxerp"_s;
        return o;
    }
};

// The window's controls, found by their names.
struct LoginControls {
    vx::TFMLogin &w;
    QComboBox *dept() const { return w.findChild<QComboBox *>(u"EDept"_s); }
    QComboBox *groups() const { return w.findChild<QComboBox *>(u"EGroups"_s); }
    QLineEdit *code() const { return w.findChild<QLineEdit *>(u"Eusercode"_s); }
    QLineEdit *pass() const { return w.findChild<QLineEdit *>(u"EPass"_s); }
    QPushButton *ok() const { return w.findChild<QPushButton *>(u"Gok"_s); }
    QPushButton *exit() const { return w.findChild<QPushButton *>(u"GExit"_s); }
    QLabel *updateLabel() const { return w.findChild<QLabel *>(u"Lab_update"_s); }
    // The progress bar has no object name, so this returns the first QProgressBar child found.
    QProgressBar *progress() const { return w.findChild<QProgressBar *>(); }

    // Types a login: user code first (it reloads the store list), then the rest.
    void fill(const QString &store, const QString &userCode, const QString &group,
              const QString &password) const
    {
        code()->setText(userCode);
        // setEditText rather than choosing an index lets a test type a store that is not in the
        // list, such as MD07.
        dept()->setEditText(store);
        groups()->setEditText(group);
        pass()->setText(password);
    }
};

// Each returns the failure count from QTest::qExec.
int runWindowTests(int argc, char **argv);
int runUpdateTests(int argc, char **argv);
int runSmsTests(int argc, char **argv);

} // namespace logintest
