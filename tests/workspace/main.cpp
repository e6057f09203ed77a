/*
 * Runs the three workspace test classes under one QApplication, returning their summed failure
 * counts.
 */
#include "workspace/testutil.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    failed += runSettingsTests(argc, argv);
    failed += runStartupTests(argc, argv);
    failed += runLookTests(argc, argv);
    return failed;
}
