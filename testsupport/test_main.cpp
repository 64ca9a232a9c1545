// main() of every GoogleTest binary: a scratch environment and a Qt core application,
// so that tests of event-driven code can run an event loop and use QSignalSpy::wait.

#include "testsupport/scratch_env.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    dovrel::test::install_scratch_environment();
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
