// The private X display of the desktop tests: a window mapped the moment the session has started (as
// a test's first window is) is shown by the window manager.

#include "testsupport/desktop/x_session.h"
#include "testsupport/missing_tool.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using dovrel::test::XSession;

namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// A plain top-level window, mapped at once.
xcb_window_t map_window(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    return window;
}

bool viewable(xcb_connection_t* connection, xcb_window_t window) {
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Each round is a new server and window manager: the window is mapped while the manager may still
// be settling in, which is when it once held a map request back for good.
TEST(XSessionPeer, AWindowMappedAsSoonAsTheSessionHasStartedIsShown) {
    if (const std::string missing = XSession::missing_tool(); !missing.empty()) { DOVREL_SKIP_WITHOUT_TOOL(missing << " missing"); }
    for (int round = 1; round <= 5; ++round) {
        XSession x;
        ASSERT_TRUE(x.start()) << x.why().toStdString();
        const Connection connection(xcb_connect(x.display().toLocal8Bit().constData(), nullptr), &xcb_disconnect);
        ASSERT_EQ(xcb_connection_has_error(connection.get()), 0);
        const xcb_window_t window = map_window(connection.get());
        EXPECT_TRUE(dovrel::test::wait_until([&] { return viewable(connection.get(), window); }, 5000))
            << "round " << round << " on " << x.display().toStdString();
    }
}

} // namespace
