/*
 * Resolves the program folder once and derives every other path from it. The first programDir()
 * call picks VX_HOME, else the application's folder, else the working folder, and caches the
 * result with a trailing '/'. setProgramDir overwrites that cache, and one mutex guards both.
 */
#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

namespace vx {
namespace {
QMutex g_mutex;
QString g_dir;

// Separators become '/' and a '/' is added only when missing, so subfolder names can be appended
// directly.
QString withSlash(QString d)
{
    d = QDir::fromNativeSeparators(d);
    if (!d.endsWith('/'))
        d += '/';
    return d;
}
} // namespace

QString programDir()
{
    QMutexLocker lock(&g_mutex);
    if (g_dir.isEmpty()) {
        const QString env = qEnvironmentVariable("VX_HOME");
        if (!env.isEmpty())
            g_dir = withSlash(QDir(env).absolutePath());
        else if (QCoreApplication::instance())
            g_dir = withSlash(QCoreApplication::applicationDirPath());
        else
            g_dir = withSlash(QDir::currentPath());
    }
    return g_dir;
}

void setProgramDir(const QString &dir)
{
    QMutexLocker lock(&g_mutex);
    g_dir = withSlash(QDir(dir).absolutePath());
}

QString reportsDir() { return programDir() + QStringLiteral("Reports/"); }
QString updateDir() { return programDir() + QStringLiteral("Update/"); }
QString pluginDir() { return programDir() + QStringLiteral("Plugin/"); }
QString logsDir() { return programDir() + QStringLiteral("Logs/"); }
QString settingsFilePath() { return programDir() + QStringLiteral("VXSet.ini"); }

void prepareFolders()
{
    QDir d(programDir());
    for (const char *sub : {"Reports", "Update/MainExe", "Plugin", "Logs"})
        d.mkpath(QString::fromLatin1(sub));
}

} // namespace vx
