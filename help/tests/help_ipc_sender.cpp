// A second process for the viewer's IPC tests:
//   help_ipc_sender topic <name>        shows the topic the way the desktop windows do
//   help_ipc_sender raw <command line>  sends one command line and waits for its answer
// Prints the answer or the error and ends with 0 or 1.

#include "help/client/help_client.h"
#include "platform/ipc_client.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: help_ipc_sender topic|raw <text>\n");
        return 2;
    }
    if (std::strcmp(argv[1], "topic") == 0) {
        const auto shown = dovrel::help::show_topic_in_running_viewer(argv[2]);
        std::printf("%s\n", shown ? "ok" : shown.error().c_str());
        return shown ? 0 : 1;
    }
    const auto answer = dovrel::platform::ipc_send("BrannickHelp.dovrel", argv[2], std::chrono::milliseconds(5000));
    std::printf("%s\n", answer ? answer->c_str() : answer.error().c_str());
    return answer ? 0 : 1;
}
