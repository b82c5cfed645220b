// The one entry point of every test program: an application object for the code under test
// (a widget application where the program's windows are tested), the test-mode standard paths
// so that no test touches the user's real configuration (the password key above all), the C
// locale so that results do not depend on the machine, and the child processes that some tests
// start from their own program.
#include <QLocale>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "Deadline.h"
#include "TestChild.h"

#ifdef KESTROLA_TEST_GUI
#include <QApplication>
#include <QWidget>
using TTestApplication = QApplication;

namespace {
// The visible windows, top-level first, for the evidence a passed deadline prints.
QString VisibleWindows() {
    QString text;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        text += QStringLiteral("%1 \"%2\" title \"%3\"%4%5\n")
                    .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                         w->windowTitle())
                    .arg(w->isModal() ? QStringLiteral(" modal") : QString())
                    .arg(w == QApplication::activeModalWidget() ? QStringLiteral(" (active modal)")
                                                                 : QString());
    }
    return text.isEmpty() ? QStringLiteral("(none)") : text;
}
} // namespace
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
    testdeadline::Install();
#ifdef KESTROLA_TEST_GUI
    testdeadline::AddEvidence(QStringLiteral("visible windows"), VisibleWindows);
#endif
    return RUN_ALL_TESTS();
}
