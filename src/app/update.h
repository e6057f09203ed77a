#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace vx {

// Downloads a file over HTTP(S): a HEAD request gives the expected length, a GET fetches the
// body while `progress(received, total)` reports each chunk. The download counts as complete only
// when the server announced a length, the body had that many bytes (and more than none) and the
// answer was 200; only then is the local file written (atomically).
struct DownloadOutcome {
    bool complete = false;
    qint64 expected = 0;   // the HEAD content length, 0 when the server gave none
    qint64 received = 0;
    QString error;
};
using ProgressFn = std::function<void(qint64 received, qint64 total)>;
DownloadOutcome DownloadWithProgress(const QString &url, const QString &localFile,
                                     const ProgressFn &progress = {});

// The SHA-256 of a file as 64 lowercase hexadecimal digits; empty when it cannot be read.
QString FileSha256(const QString &fileName);
// True when the file's SHA-256 equals the published one (case and blanks ignored). An empty
// published value never matches: a program without a published checksum is never run.
bool ChecksumMatches(const QString &fileName, const QString &published);

// The replacement script that swaps the running program for the downloaded one and starts it:
// on Windows the batch lines of "UpdateMainExe.Bat", elsewhere the same steps as a POSIX shell
// script "UpdateMainExe.sh" (wait, stop the old process, copy, start the new one).
struct UpdatePlan {
    QString programDir;      // with a trailing '/'
    QString programName;     // file name of the program, e.g. "vxerp"
    QString downloadedFile;  // the new program in Update/MainExe/
    qint64 pid = 0;          // the running process to stop (the shell script stops exactly it)
    int waitSeconds = 3;
};
QStringList WindowsUpdateScriptLines(const UpdatePlan &plan);
QString ShellUpdateScript(const UpdatePlan &plan);
// Writes the script for this platform into the program folder and starts it detached.
// Returns false when it could not be written or started.
bool StartUpdateScript(const UpdatePlan &plan, QString *scriptPath = nullptr);

} // namespace vx
