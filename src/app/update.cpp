/*
 * Downloads a new program, compares its SHA-256 with a published value, and hands the swap to a
 * detached script. DownloadWithProgress splits the URL, asks a HEAD request for the length, and
 * fetches the body into memory with progress reports. It writes the file only when the lengths
 * agree. FileSha256 and ChecksumMatches then compare hashes. The two script builders turn an
 * UpdatePlan into batch or shell text, and StartUpdateScript writes the one for the build platform
 * into the program folder and starts it so it outlives this process.
 */
#include "app/update.h"

#include "app/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>

#include <httplib.h>

namespace vx {

namespace {

// cpp-httplib wants "scheme://host:port" for the client and the path (with query) apart.
bool splitUrl(const QString &text, std::string &origin, std::string &path, QString *error)
{
    // Trimmed first, so blanks around a pasted address do not make the URL invalid.
    const QUrl url(text.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        *error = QStringLiteral("invalid download address: %1").arg(text);
        return false;
    }
    const int port = url.port(scheme == "https" ? 443 : 80);
    origin = QStringLiteral("%1://%2:%3").arg(scheme, url.host()).arg(port).toStdString();
    QString p = url.path(QUrl::FullyEncoded);
    if (p.isEmpty())
        p = QStringLiteral("/");
    if (url.hasQuery())
        p += '?' + url.query(QUrl::FullyEncoded);
    path = p.toStdString();
    return true;
}

QString shellQuote(const QString &s)
{
    QString q = s;
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so a'b is quoted
    // as 'a'\''b'.
    q.replace('\'', QStringLiteral("'\\''"));
    return '\'' + q + '\'';
}

} // namespace

DownloadOutcome DownloadWithProgress(const QString &url, const QString &localFile, const ProgressFn &progress)
{
    DownloadOutcome out;
    try {
        std::string origin, path;
        // splitUrl fills out.error itself, so this returns with complete false and the reason
        // already set.
        if (!splitUrl(url, origin, path, &out.error))
            return out;
        httplib::Client client(origin);
        client.set_connection_timeout(30, 0);
        client.set_read_timeout(600, 0);
        client.set_follow_location(true);

        // The HEAD answer is used only for its length; without Content-Length, expected stays 0
        // and the check after the GET refuses the download.
        auto head = client.Head(path.c_str());
        if (!head) {
            out.error = QString::fromStdString(httplib::to_string(head.error()));
            return out;
        }
        if (head->has_header("Content-Length"))
            out.expected = QString::fromStdString(head->get_header_value("Content-Length")).toLongLong();

        QByteArray body;
        // The whole body is kept in memory. Each chunk updates received and passes the running
        // total and the HEAD length to the callback, and returning true lets the transfer go on.
        auto get = client.Get(path.c_str(), [&](const char *data, size_t len) {
            body.append(data, qsizetype(len));
            out.received = body.size();
            if (progress)
                progress(out.received, out.expected);
            return true;
        });
        if (!get) {
            out.error = QString::fromStdString(httplib::to_string(get.error()));
            return out;
        }
        if (get->status != 200) {
            out.error = QStringLiteral("HTTP status %1").arg(get->status);
            return out;
        }
        // An empty body and a length that differs from HEAD both fail; for example, 998 bytes
        // against an expected 1000 reports "998 of 1000 bytes".
        if (out.received == 0 || out.received != out.expected) {
            out.error = QStringLiteral("incomplete download: %1 of %2 bytes").arg(out.received).arg(out.expected);
            return out;
        }
        // The target folder may not exist yet. QSaveFile writes to a temporary file and replaces
        // localFile only on commit, so a failed write leaves any earlier file in place.
        QDir().mkpath(QFileInfo(localFile).absolutePath());
        QSaveFile file(localFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
            out.error = QStringLiteral("cannot write %1").arg(localFile);
            return out;
        }
        out.complete = true;
    } catch (const std::exception &e) {
        // Exceptions from the HTTP client end up in error instead of leaving this function.
        out.error = QString::fromLocal8Bit(e.what());
        out.complete = false;
    }
    return out;
}

QString FileSha256(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read failure gives an empty string, just as a file that cannot be opened does.
    if (!hash.addData(&f))
        return {};
    // toHex yields lowercase digits, which is why ChecksumMatches lowers the published value
    // before comparing.
    return QString::fromLatin1(hash.result().toHex());
}

bool ChecksumMatches(const QString &fileName, const QString &published)
{
    const QString want = published.trimmed().toLower();
    // Without this check, an empty published value would equal the empty result for an unreadable
    // file.
    if (want.isEmpty())
        return false;
    return FileSha256(fileName) == want;
}

QStringList WindowsUpdateScriptLines(const UpdatePlan &plan)
{
    // Written for Windows whatever the build machine, so the separators are converted by hand.
    const auto win = [](QString s) { return s.replace('/', '\\'); };
    const QString dir = win(plan.programDir);
    const QString downloaded = win(plan.downloadedFile);
    // The folder part of the downloaded path, with its trailing backslash; for example,
    // "D:\a\Update\vx.exe" gives "D:\a\Update\". The copy line appends programName to it.
    const QString mainExe = downloaded.left(downloaded.lastIndexOf('\\') + 1);
    // ping /n N sends N echoes about a second apart, so N = waitSeconds + 1 works as a pause of
    // roughly waitSeconds.
    return {
        QStringLiteral(" @echo off"),
        QStringLiteral(" echo **************升级程序中请稍候************** "),
        QStringLiteral(" ping /n %1 127.1>nul ").arg(plan.waitSeconds + 1),
        QStringLiteral(" echo        ******结束同类程序*****      "),
        QStringLiteral(" taskkill /f /im ") + plan.programName,
        QStringLiteral(" ping /n 2 127.1>nul "),
        QStringLiteral(" copy /y ") + mainExe + plan.programName + ' ' + dir,
        QStringLiteral(" echo **********升级程序中结束-->升级成功***************** "),
        QStringLiteral(" echo **************请按任意键重启程序************** "),
        QStringLiteral(" ping /n 2 127.1>nul "),
        QStringLiteral(" start \"\"  \"") + dir + plan.programName + QStringLiteral("\" "),
    };
}

QString ShellUpdateScript(const UpdatePlan &plan)
{
    // programDir ends with '/', so plain concatenation gives the full path of the program.
    const QString target = plan.programDir + plan.programName;
    QStringList l;
    l << QStringLiteral("#!/bin/sh")
      << QStringLiteral("echo '**************升级程序中请稍候**************'")
      << QStringLiteral("sleep %1").arg(plan.waitSeconds)
      << QStringLiteral("echo '******结束同类程序*****'");
    // Only the process that asked for the update is stopped, never every program of that name.
    if (plan.pid > 0)
        l << QStringLiteral("kill -9 %1 2>/dev/null").arg(plan.pid)
          << QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done").arg(plan.pid);
    // Copying to a ".new" file and then renaming it keeps the target whole if the copy breaks off.
    // Any failing step exits with status 1 before the restart line.
    l << QStringLiteral("cp -f %1 %2.new && chmod +x %2.new && mv -f %2.new %2 || exit 1")
             .arg(shellQuote(plan.downloadedFile), shellQuote(target))
      << QStringLiteral("echo '**********升级程序中结束-->升级成功*****************'")
      << QStringLiteral("cd %1 && exec %2").arg(shellQuote(plan.programDir), shellQuote(target));
    // The trailing newline ends the last command line.
    return l.join('\n') + '\n';
}

bool StartUpdateScript(const UpdatePlan &plan, QString *scriptPath)
{
#ifdef Q_OS_WIN
    const QString path = plan.programDir + QStringLiteral("UpdateMainExe.Bat");
    // Lines are joined with CRLF and encoded with the local 8-bit codec; a final CRLF ends the
    // last line.
    const QByteArray content = WindowsUpdateScriptLines(plan).join(QStringLiteral("\r\n")).toLocal8Bit() + "\r\n";
#else
    const QString path = plan.programDir + QStringLiteral("UpdateMainExe.sh");
    const QByteArray content = ShellUpdateScript(plan).toUtf8();
#endif
    // The path is reported even when writing fails below, so a caller can name the file.
    if (scriptPath)
        *scriptPath = path;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size() || !f.commit()) {
        WriteLogLine(QStringLiteral("升级脚本写入失败：") + path);
        return false;
    }
#ifdef Q_OS_WIN
    // cmd /c runs the batch and then closes; whether the start succeeded is the return value.
    return QProcess::startDetached(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), path});
#else
    // Owner-only read, write and execute; the script runs through /bin/sh regardless.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script outlives this process: it must not hold on to our standard streams.
    QProcess p;
    p.setProgram(QStringLiteral("/bin/sh"));
    p.setArguments({path});
    p.setWorkingDirectory(plan.programDir);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // Starting the configured object detached applies its program, arguments, working directory
    // and null-device redirections.
    return p.startDetached();
#endif
}

} // namespace vx
