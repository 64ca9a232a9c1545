// main() of the tests that run on a private X server: the server and window manager start first,
// then the Qt application connects to them (platform xcb). Without Xvfb, openbox, xdotool or xprop
// the tests are skipped (each checks XSession::current()).

#include "testsupport/desktop/x_session.h"
#include "testsupport/scratch_env.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    dovrel::test::install_scratch_environment();
    testing::InitGoogleTest(&argc, argv);
    auto session = std::make_unique<dovrel::test::XSession>();
    if (!session->start()) {
        std::fprintf(stderr, "no X server for the tests: %s\n", qPrintable(session->why()));
        session.reset();
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        session->serve_this_process();
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
