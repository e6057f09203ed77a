#include "app/paths.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    vx::prepareFolders();
    return 0;
}
