// Program and report-pack updates of the login against a real HTTP server on 127.0.0.1: the
// checksum gate before a downloaded program is started, the replacement of a (fake) running
// program, downloads that never complete, and the report pack unpacked into Reports.
#include "loginfixture.h"

#include "app/log.h"
#include "app/routines.h"
#include "app/update.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include "common/localhttp.h"

#include <httplib.h>
#include <thread>

#include <csignal>

using namespace logintest;
using namespace vx;

namespace {

struct UpdateServer : vxtest::LocalHttp {
    std::string program;   // body of /vxerp
    std::string reports;   // body of /Reports.zip

    UpdateServer()
    {
        server.Get("/vxerp", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(program, "application/octet-stream");
        });
        server.Get("/Reports.zip", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(reports, "application/zip");
        });
        // No length announced: the body arrives chunked.
        server.Get("/chunked", [this](const httplib::Request &, httplib::Response &res) {
            // Called repeatedly with the bytes sent so far; a 50000-byte program goes out as 48
            // pieces of 1024 and one of 848 before sink.done() ends the body, and returning true
            // keeps the stream open.
            res.set_chunked_content_provider("application/octet-stream",
                [this](size_t offset, httplib::DataSink &sink) {
                    if (offset < program.size())
                        sink.write(program.data() + offset, std::min<size_t>(1024, program.size() - offset));
                    else
                        sink.done();
                    return true;
                });
        });
        start();
    }
};

// Yields an empty array when the file cannot be opened, so a check against a missing file compares
// with empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first and reports success only when every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Lower-case hex; one test publishes it upper-cased and still expects the update to pass the
// check.
QString sha256(const std::string &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(s),
                                                        QCryptographicHash::Sha256).toHex());
}

// Starts from the settings the fixture set and changes only the two download addresses.
void setUrls(const QString &url, const QString &reportsUrl)
{
    StartupSettings s = processSettings();
    s.url = url;
    s.reportsUrl = reportsUrl;
    setProcessSettings(s);
}

// Reads today's daily log, where the window writes refusals it does not show in full.
QString logText()
{
    return QString::fromUtf8(readAll(logFilePathFor(QDate::currentDate())));
}

} // namespace

class TestLoginUpdate : public QObject {
    Q_OBJECT
    UpdateServer http;

private slots:
    // A new build with the published checksum: downloaded, the running program (here a sleeping
    // stand-in with its own pid) is stopped and replaced, the new one started, the version kept.
    // The server's version differs from the installed one only by a trailing blank.
    void newProgramReplacesTheRunningOne()
    {
        // Installed version "2.0" against the server's "2.0 " counts as different, so the update
        // runs; afterwards the stored version is the server's text, blank included.
        LoginFixture fx("[AppSet]\r\nver=2.0\r\n");
        const QString marker = fx.dir.filePath(u"started.txt"_s);
        // A shell script that writes "v2" to a marker file, so the test can see that the new build
        // was really started.
        http.program = "#!/bin/sh\necho v2 > '" + marker.toStdString() + "'\n";
        fx.server->info.insert(u"HasMain"_s, 1);
        fx.server->info.insert(u"MainVer"_s, u"2.0 "_s);
        fx.server->info.insert(u"MainSha256"_s, sha256(http.program).toUpper());
        setUrls(http.url("/vxerp"), http.url("/Reports.zip"));
        // The old build that the update must overwrite.
        QVERIFY(writeFile(programDir() + u"vxerp"_s, "old build"));

        qint64 running = 0;
        QProcess starter;
        starter.setProgram(u"sleep"_s);
        starter.setArguments({u"60"_s});
        starter.setStandardOutputFile(QProcess::nullDevice());
        // The detached sleep's pid is passed to the window as the running program it must stop.
        QVERIFY(starter.startDetached(&running));

        LoginOptions o = fx.options();
        o.pid = running;
        TFMLogin w(o);
        LoginControls c{w};
        w.show();
        c.fill(u"(MD01)总店"_s, u"U1"_s, u"A"_s, u"pw1"_s);
        w.GokClick();

        QVERIFY(infos(fx.prompter).isEmpty());
        // The window closes rejected and SP_Login is never called, because the program update
        // comes before the login.
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(!w.isVisible());
        QVERIFY(fx.server->callsOf(u"SP_Login"_s).isEmpty());
        QCOMPARE(c.updateLabel()->text(), u"主程序正在升级中，请稍等..."_s);
        // The progress bar ends at its maximum once the whole download has arrived.
        QCOMPARE(c.progress()->value(), c.progress()->maximum());
        // The download is first kept under the update folder before replacing the program.
        QCOMPARE(readAll(updateDir() + u"MainExe/vxerp"_s), QByteArray::fromStdString(http.program));
        QCOMPARE(Settings().ver(), u"2.0 "_s);

        // Waits up to 15 s for the new program to run and write its marker.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(marker), QByteArray("v2\n"), 15000);
        QCOMPARE(readAll(programDir() + u"vxerp"_s), QByteArray::fromStdString(http.program));
        // /proc is Linux-specific; the process has either gone or is a zombie, and both mean it
        // stopped running.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(u"/proc/%1"_s.arg(running))
                                     || readAll(u"/proc/%1/stat"_s.arg(running)).contains(") Z"),
                                 5000);

        // Next start: the installed version is now the server's, so the login goes ahead.
        fx.prompter.clear();
        // The installed version now equals the server's, so no update is offered and the login is
        // accepted.
        TFMLogin again(fx.options());
        LoginControls{again}.fill(u"(MD01)总店"_s, u"U1"_s, u"A"_s, u"pw1"_s);
        again.GokClick();
        QCOMPARE(again.result(), int(QDialog::Accepted));
    }

    void refusedBuildIsNeverStarted_data()
    {
        QTest::addColumn<QString>("published");
        // The published checksum belongs to other content; the second row publishes none; both
        // must be refused the same way.
        QTest::newRow("wrong checksum") << sha256("another build");
        QTest::newRow("no checksum") << QString();
    }
    void refusedBuildIsNeverStarted()
    {
        QFETCH(QString, published);
        LoginFixture fx("[AppSet]\r\nver=1.0\r\n");
        // This body would print if it ever ran; the checks below show it is never kept or started.
        http.program = "#!/bin/sh\necho evil\n";
        fx.server->info.insert(u"HasMain"_s, 1);
        fx.server->info.insert(u"MainVer"_s, u"2.0"_s);
        fx.server->info.insert(u"MainSha256"_s, published);
        setUrls(http.url("/vxerp"), http.url("/Reports.zip"));
        TFMLogin w(fx.options());
        LoginControls c{w};
        w.show();
        c.fill(u"(MD01)总店"_s, u"U1"_s, u"A"_s, u"pw1"_s);
        w.GokClick();

        // The user sees the short refusal once, and the log records the same reason.
        QCOMPARE(infos(fx.prompter), QStringList{u"升级文件校验失败，已取消升级"_s});
        QVERIFY(logText().contains(u"升级文件校验失败"_s));
        QVERIFY(!QFile::exists(updateDir() + u"MainExe/vxerp"_s));
        // No replacement script is written when the check fails.
        QVERIFY(!QFile::exists(programDir() + u"UpdateMainExe.sh"_s));
        QCOMPARE(Settings().ver(), u"1.0"_s);
        QVERIFY(w.isVisible());
        // The window stays open with the OK button enabled, so the user can try again.
        QVERIFY(c.ok()->isEnabled());
        QVERIFY(fx.server->callsOf(u"SP_Login"_s).isEmpty());
    }

    // A server that announces no length never completes a download: nothing is written, the
    // window stays, and this press logs nobody in.
    void downloadWithoutLengthNeverCompletes()
    {
        LoginFixture fx("[AppSet]\r\nver=1.0\r\n");
        // The checksum is right, so the only thing that stops this download is the missing length.
        http.program = std::string(50000, 'p');
        fx.server->info.insert(u"HasMain"_s, 1);
        fx.server->info.insert(u"MainVer"_s, u"2.0"_s);
        fx.server->info.insert(u"MainSha256"_s, sha256(http.program));
        setUrls(http.url("/chunked"), http.url("/Reports.zip"));
        TFMLogin w(fx.options());
        LoginControls c{w};
        w.show();
        c.fill(u"(MD01)总店"_s, u"U1"_s, u"A"_s, u"pw1"_s);
        w.GokClick();

        QVERIFY(infos(fx.prompter).isEmpty());
        QVERIFY(!QFile::exists(updateDir() + u"MainExe/vxerp"_s));
        QVERIFY(!QFile::exists(programDir() + u"UpdateMainExe.sh"_s));
        QVERIFY(w.isVisible());
        // The update label and progress bar stay visible because the download never finishes.
        QVERIFY(c.updateLabel()->isVisible());
        QVERIFY(c.progress()->isVisible());
        QVERIFY(fx.server->callsOf(u"SP_Login"_s).isEmpty());
        QCOMPARE(Settings().ver(), u"1.0"_s);
    }

    void reportPack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("unpacked");
        QTest::newRow("new pack") << u"/Reports.zip"_s << true;
        QTest::newRow("download fails") << u"/missing/Reports.zip"_s << false;
    }
    void reportPack()
    {
        QFETCH(QString, path);
        QFETCH(bool, unpacked);
        // ver 2.0 equals the server's MainVer, so HasMain does not start a program update; only
        // ReportsVer R1 against R2 triggers the report download.
        LoginFixture fx("[AppSet]\r\nver=2.0\r\nReportsVer=R1\r\n");
        QTemporaryDir pack;
        QVERIFY(writeFile(pack.filePath(u"BB045.xml"_s), "<report id=\"BB045\"/>"));
        // The zip goes one level above the pack folder so it does not pack itself; the pid in its
        // name keeps parallel runs apart.
        const QString zip = pack.filePath(u"../pack-%1.zip"_s.arg(QCoreApplication::applicationPid()));
        // Called with false here to produce the archive that is read back below.
        QVERIFY(ZipOrUnzip(false, zip, pack.path()));
        http.reports = readAll(zip).toStdString();
        QFile::remove(zip);
        QVERIFY(!http.reports.empty());
        // A stale pack from an earlier run is never unpacked again.
        QVERIFY(writeFile(updateDir() + u"Reports.zip"_s, "stale"));
        QVERIFY(writeFile(reportsDir() + u"BB045.xml"_s, "old template"));

        fx.server->info.insert(u"HasMain"_s, 1);
        fx.server->info.insert(u"MainVer"_s, u"2.0"_s);
        fx.server->info.insert(u"HasReports"_s, 1);
        fx.server->info.insert(u"ReportsVer"_s, u"R2"_s);
        // The second row asks for a path the server does not serve, so the report download fails.
        setUrls(http.url("/vxerp"), http.url(path.toLatin1().constData()));
        TFMLogin w(fx.options());
        LoginControls c{w};
        w.show();
        c.fill(u"(MD01)总店"_s, u"U1"_s, u"A"_s, u"pw1"_s);
        w.GokClick();

        // The login goes ahead either way.
        QVERIFY(infos(fx.prompter).isEmpty());
        QCOMPARE(w.result(), int(QDialog::Accepted));
        // The report message is shown in both rows, before the download's outcome is known.
        QCOMPARE(c.updateLabel()->text(), u"系统报表正在升级中，请稍等..."_s);
        QCOMPARE(readAll(reportsDir() + u"BB045.xml"_s),
                 unpacked ? QByteArray("<report id=\"BB045\"/>") : QByteArray("old template"));
        // The stored report version moves to R2 only when the pack was unpacked.
        QCOMPARE(Settings().reportsVer(), unpacked ? u"R2"_s : u"R1"_s);
        // Either way the stale pack is gone or replaced; readAll of a missing file gives empty,
        // which does not start with "stale".
        QCOMPARE(readAll(updateDir() + u"Reports.zip"_s).startsWith("stale"), false);
        // No program build is fetched, since the program versions match.
        QVERIFY(!QFile::exists(updateDir() + u"MainExe/vxerp"_s));
    }

    // The same report version: nothing is fetched, the stale pack is still removed.
    void sameReportVersionFetchesNothing()
    {
        // HasMain stays at the fixture's 0, so the empty program address is never used.
        LoginFixture fx("[AppSet]\r\nReportsVer=R2\r\n");
        QVERIFY(writeFile(updateDir() + u"Reports.zip"_s, "stale"));
        fx.server->info.insert(u"HasReports"_s, 1);
        fx.server->info.insert(u"ReportsVer"_s, u"R2"_s);
        setUrls(QString(), http.url("/Reports.zip"));
        TFMLogin w(fx.options());
        LoginControls c{w};
        c.fill(u"(MD01)总店"_s, u"U1"_s, u"A"_s, u"pw1"_s);
        w.GokClick();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(!QFile::exists(updateDir() + u"Reports.zip"_s));
        // A hidden label shows that no report update ran.
        QVERIFY(c.updateLabel()->isHidden());
    }
};

namespace logintest {
// Returns the failure count from qExec.
int runUpdateTests(int argc, char **argv)
{
    TestLoginUpdate t;
    return QTest::qExec(&t, argc, argv);
}
} // namespace logintest

#include "tst_login_update.moc"
