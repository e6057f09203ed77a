/*
 * Runs the window, update and SMS test classes under one QApplication and returns their summed
 * failure counts.
 */
#include "loginfixture.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    failed += logintest::runWindowTests(argc, argv);
    failed += logintest::runUpdateTests(argc, argv);
    failed += logintest::runSmsTests(argc, argv);
    return failed;
}
