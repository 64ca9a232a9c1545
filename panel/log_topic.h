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

// A continuation line: one entry's message goes on there after a line break, indented, so that it is
// shown with its entry's look and never read as an entry of its own.
bool continues_entry(QByteArrayView line);

} // namespace dovrel::panel
