// Program update: downloads against a real HTTP server on 127.0.0.1, the checksum gate, and the
// replacement script swapping a running program for the new one.
#include "app/update.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "common/localhttp.h"

#include <httplib.h>
#include <thread>

using namespace vx;

namespace {
// Serves one 100000-byte payload on two routes: "/prog" sets it as whole content, so its length is
// announced, and "/chunked" streams it with no length. "/missing" is never registered, so the
// tests use it as the not-found case.
struct FileServer : vxtest::LocalHttp {
    std::string payload = std::string(100000, 'x');

    FileServer()
    {
        server.Get("/prog", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(payload, "application/octet-stream");
        });
        // No length announced: the body arrives chunked.
        server.Get("/chunked", [this](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/octet-stream",
                [this](size_t offset, httplib::DataSink &sink) {
                    if (offset < payload.size())
                        sink.write(payload.data() + offset, std::min<size_t>(4096, payload.size() - offset));
                    else
                        sink.done();
                    // Returning true keeps the response going; httplib treats false as an abort.
                    return true;
                });
        });
        // start() comes after the routes because it begins listening and waits until the server
        // runs.
        start();
    }
};

// Gives an empty array both for a missing file and an empty one, so a missing target shows up as a
// content mismatch.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
} // namespace

// The server and the temporary folder live as long as the test object, so all slots share one port
// and one folder and keep apart by file names.
class TestUpdate : public QObject {
    Q_OBJECT
    FileServer server;
    QTemporaryDir dir;

private slots:
    void completeDownloadIsSaved()
    {
        const QString target = dir.filePath("Update/MainExe/prog");
        qint64 lastReceived = 0, lastTotal = 0;
        int calls = 0;
        // The callback asserts that the received count grows strictly between calls and keeps the
        // last (received, total) pair. With a known length the final pair must be (100000,
        // 100000).
        const auto out = DownloadWithProgress(server.url("/prog"), target, [&](qint64 r, qint64 t) {
            QVERIFY(r > lastReceived);
            lastReceived = r;
            lastTotal = t;
            ++calls;
        });
        // On failure the download's own error text is printed.
        QVERIFY2(out.complete, qPrintable(out.error));
        QCOMPARE(out.expected, qint64(server.payload.size()));
        QCOMPARE(lastReceived, out.expected);
        QCOMPARE(lastTotal, out.expected);
        QVERIFY(calls >= 1);
        // "Update/MainExe" does not exist in the fresh folder beforehand, so a matching file also
        // shows that the download created the folders.
        QCOMPARE(readAll(target), QByteArray::fromStdString(server.payload));
    }

    // "/chunked" delivers the whole body but gives no length to check it against, and "/missing"
    // is a not-found reply. Both must count as incomplete.
    void incompleteDownloadsWriteNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no content length") << "/chunked";
        QTest::newRow("not found") << "/missing";
    }
    void incompleteDownloadsWriteNothing()
    {
        QFETCH(QString, path);
        const QString target = dir.filePath("never");
        const auto out = DownloadWithProgress(server.url(path.toLatin1().constData()), target);
        QVERIFY(!out.complete);
        QVERIFY(!out.error.isEmpty());
        // No file may be left at the target, not even a partial one.
        QVERIFY(!QFile::exists(target));
    }

    void unreachableServerIsNoDownload()
    {
        // Port 1 on loopback is expected to refuse the connection. The ftp URL checks that another
        // scheme is not counted as a download either.
        const auto out = DownloadWithProgress(QStringLiteral("http://127.0.0.1:1/prog"), dir.filePath("x"));
        QVERIFY(!out.complete);
        QVERIFY(!DownloadWithProgress(QStringLiteral("ftp://example/prog"), dir.filePath("x")).complete);
    }

    void checksumGate()
    {
        const QString f = dir.filePath("sum.bin");
        QVERIFY(writeFile(f, "abc"));
        // The expected lowercase hex SHA-256 digest of the three bytes written above.
        const QString sha = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QCOMPARE(FileSha256(f), sha);
        // The comparison tolerates surrounding spaces and upper-case hex. One changed digit, an
        // empty expected value or a missing file must each fail.
        QVERIFY(ChecksumMatches(f, "  " + sha.toUpper() + " "));
        QVERIFY(!ChecksumMatches(f, QString(sha).replace(0, 1, "c")));
        QVERIFY(!ChecksumMatches(f, QString()));
        QVERIFY(!ChecksumMatches(dir.filePath("missing"), sha));
    }

    void windowsScriptLines()
    {
        // No process id is given here; it is the fourth field, which the script test fills with
        // the running pid. The lines below check that forward-slash paths come out with
        // backslashes.
        UpdatePlan plan{QStringLiteral("C:/VX/"), QStringLiteral("vxerp.exe"), QStringLiteral("C:/VX/Update/MainExe/vxerp.exe"), 0, 3};
        const QStringList l = WindowsUpdateScriptLines(plan);
        QCOMPARE(l.size(), 11);
        QCOMPARE(l[2], QStringLiteral(" ping /n 4 127.1>nul "));
        QCOMPARE(l[4], QStringLiteral(" taskkill /f /im vxerp.exe"));
        QCOMPARE(l[6], QStringLiteral(" copy /y C:\\VX\\Update\\MainExe\\vxerp.exe C:\\VX\\"));
        QCOMPARE(l[10], QStringLiteral(" start \"\"  \"C:\\VX\\vxerp.exe\" "));
        for (const QString &line : l)
            QVERIFY(line.startsWith(' '));
    }

    // The running "program" is a shell script that records its version; the update script must
    // stop exactly that process, copy the downloaded build over it and start the new one.
    void scriptReplacesTheRunningProgram()
    {
        QTemporaryDir home;
        const QString prog = home.filePath("vxerp");
        const QString marker = home.filePath("version.txt");
        const auto program = [&](const char *version) {
            // Each program writes its version and its shell pid ($$) to the marker, then execs
            // sleep. The same pid therefore stays alive for 30 seconds.
            return QByteArray("#!/bin/sh\necho ") + version + " $$ > '" + marker.toUtf8() + "'\nexec sleep 30\n";
        };
        QVERIFY(writeFile(prog, program("v1")));
        // Owner-only read, write and execute, so the script can be started directly.
        QFile::setPermissions(prog, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(home.path()).mkpath("Update/MainExe");
        const QString downloaded = home.filePath("Update/MainExe/vxerp");
        QVERIFY(writeFile(downloaded, program("v2")));

        qint64 pid = 0;
        QProcess starter;
        starter.setProgram(prog);
        starter.setWorkingDirectory(home.path());
        starter.setStandardOutputFile(QProcess::nullDevice());
        starter.setStandardErrorFile(QProcess::nullDevice());
        // startDetached reports the pid of the started program, which is the process the update
        // script must stop.
        QVERIFY(starter.startDetached(&pid));
        const auto version = [&] { return readAll(marker).split(' ').value(0); };
        // Waits until the old program has written "v1", so it is known to be running before the
        // update starts.
        QTRY_COMPARE_WITH_TIMEOUT(version(), QByteArray("v1"), 5000);

        // Folder with a trailing slash, program name, downloaded file, the running pid, then 0.
        UpdatePlan plan{home.path() + '/', QStringLiteral("vxerp"), downloaded, pid, 0};
        QString script;
        QVERIFY(StartUpdateScript(plan, &script));
        QVERIFY(script.endsWith("UpdateMainExe.sh"));
        // Only a new start of the replaced file can write "v2". The 10 seconds allow the script to
        // stop, copy and restart.
        QTRY_COMPARE_WITH_TIMEOUT(version(), QByteArray("v2"), 10000);
        QCOMPARE(readAll(prog), program("v2"));
        // The old process was stopped (a detached child is reaped by init, so it disappears).
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 5000);
        // The new program keeps running; stop it so nothing outlives the test.
        const qint64 newPid = readAll(marker).split(' ').value(1).trimmed().toLongLong();
        // The marker's second word is the new shell's pid; it must differ from the stopped one.
        QVERIFY(newPid > 0 && newPid != pid);
        // kill without a signal option sends SIGTERM.
        QProcess::execute(QStringLiteral("kill"), {QString::number(newPid)});
    }
};

// Runs the tests with a QCoreApplication, so no GUI application is created.
QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
