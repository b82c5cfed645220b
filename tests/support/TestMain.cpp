// The one entry point of every test program: an application object for the code under test
// (a widget application where the program's windows are tested), the test-mode standard paths
// so that no test touches the user's real configuration (the password key above all), the C
// locale so that results do not depend on the machine, and the child processes that some tests
// start from their own program.
#include <QLocale>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "TestChild.h"

#ifdef KESTROLA_TEST_GUI
#include <QApplication>
using TTestApplication = QApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    TTestApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    int code = 0;
    if (RunTestChildIfAsked(argc, argv, code))
        return code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
