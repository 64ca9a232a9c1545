#pragma once
// The topic of a service log line and the look it is shown with.

#include <QByteArrayView>
#include <string>

namespace dovrel::panel {

// The first word of letters and "-" between "<" and ">", in lower case; "default" without one.
std::string log_topic(QByteArrayView line);

enum class LogLook : unsigned char { plain, status, comm, io_sense };

// status: lightyellow background; comm-input and comm-output: dark green; io-sense: dark blue.
LogLook log_look(QByteArrayView line);

} // namespace dovrel::panel
