// main() of every GoogleTest binary: a scratch environment and a Qt core application,
// so that tests of event-driven code can run an event loop and use QSignalSpy::wait.

#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>

#ifdef DOVREL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    dovrel::test::install_scratch_environment();
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
