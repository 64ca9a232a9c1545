// The private X display of the desktop tests: a window mapped the moment the session has started (as
// a test's first window is) is shown by the window manager, a client that connects while another
// leaves is served, and keys typed into the session leave the window manager's key bindings in place.

#include "testsupport/desktop/x_session.h"
#include "testsupport/missing_tool.h"
#include "testsupport/wait_until.h"

#include <QStandardPaths>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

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

// The server tells every client when the keyboard map changes, and openbox then takes back and sets
// again all its key bindings: an Alt+F4 typed meanwhile reached the window instead. A key typed into
// a started session must change nothing.
TEST(XSessionPeer, KeysTypedIntoTheSessionLeaveTheKeyboardMapAlone) {
    if (const std::string missing = XSession::missing_tool(); !missing.empty()) { DOVREL_SKIP_WITHOUT_TOOL(missing << " missing"); }
    XSession x;
    ASSERT_TRUE(x.start()) << x.why().toStdString();
    const Connection connection(xcb_connect(x.display().toLocal8Bit().constData(), nullptr), &xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(connection.get()), 0);
    ASSERT_TRUE(x.key(QStringLiteral("alt")));
    // xdotool has ended, so the server has handled its keys; any notice they caused comes before the
    // answer to a question asked now.
    std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
    int keyboard_map_changes = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get())) {
        if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) ++keyboard_map_changes;
        std::free(event);
    }
    EXPECT_EQ(keyboard_map_changes, 0) << "on " << x.display().toStdString();
}

// A session's first clients come and go at once (a tool looking at the root window, the window manager,
// the notification area): each must be served, also the one that connects as the last other one leaves.
TEST(XSessionPeer, ClientsConnectingWhileOthersLeaveAreAllServed) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) { DOVREL_SKIP_WITHOUT_TOOL("Xvfb missing"); }
    XSession x;
    ASSERT_TRUE(x.start_server()) << x.why().toStdString();
    const std::string display = x.display().toStdString();
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c) {
        clients.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                const Connection connection(xcb_connect(display.c_str(), nullptr), &xcb_disconnect);
                if (xcb_connection_has_error(connection.get()) != 0) ++refused;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(refused.load(), 0) << "of 900 connections to " << display;
}

} // namespace
