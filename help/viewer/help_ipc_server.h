#pragma once
// The viewer's IPC server "BrannickHelp.dovrel", through which the editor shows a topic in a
// running viewer. Its commands, and no others:
//   goto <url> ?<record>?   show that page (a topic name, or "file:" and a topic name; anything
//                           else is refused); an unreadable topic is the request's error
//   show                    bring the window up, raised and focused
//   update                  process pending display work

#include "platform/ipc_server.h"

#include <QString>

namespace dovrel::help {

class HelpWindow;

inline constexpr const char* kHelpServerName = "BrannickHelp.dovrel";

// True for the urls a request may name: a topic name, with or without "file:" in front.
bool is_requestable_url(const QString& url);

class HelpIpcServer {
public:
    explicit HelpIpcServer(HelpWindow& window);
    Status listen(const std::string& name = kHelpServerName) { return m_server.listen(name); }

private:
    platform::IpcServer m_server;
};

} // namespace dovrel::help
