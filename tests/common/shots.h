#pragma once
// The shared start of the picture programs (members_shot, sales_shot ...): offscreen, the
// folder and the styles from the command line, and a window shown, settled and saved.
//   <program> <folder> [style ...]     (default styles: "Sapphire Kamri" and "Cyan Night")

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace vxtest {

struct ShotArgs {
    QString folder;
    QStringList styles;
};

// Call before the QApplication is made.
inline void shotsOffscreen()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline ShotArgs shotArgs(int argc, char **argv)
{
    ShotArgs a;
    a.folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (int i = 2; i < argc; ++i)
        a.styles << QString::fromLocal8Bit(argv[i]);
    if (a.styles.isEmpty())
        a.styles = {QStringLiteral("Sapphire Kamri"), QStringLiteral("Cyan Night")};
    QDir().mkpath(a.folder);
    return a;
}

// Lets pending layout and paint events run for a moment.
inline void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 80)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Shows the window, lets it settle and saves it as folder/name.png; false when not saved.
inline bool shoot(QWidget *win, const QString &folder, const QString &name)
{
    win->show();
    settle();
    return win->grab().save(QDir(folder).absoluteFilePath(name + QStringLiteral(".png")));
}

} // namespace vxtest
