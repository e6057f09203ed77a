#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

// Small file helpers shared by the settings and start-up tests.
inline void writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline QByteArray readFileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The test classes of this executable; main.cpp runs them one after the other.
int runSettingsTests(int argc, char **argv);
int runStartupTests(int argc, char **argv);
int runLookTests(int argc, char **argv);
