#pragma once
// The serial line parameters of a port ("19200,n,8,1" or "9600,n,8,1,hw") and applying them.

#include "runtime/result.h"

#include <QSerialPort>

#include <string>
#include <string_view>

class QIODevice;

namespace dovrel::gsm {

inline constexpr std::string_view default_line_params = "19200,n,8,1";

struct LineParams {
    qint32 baud = 19200;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits data_bits = QSerialPort::Data8;
    QSerialPort::StopBits stop_bits = QSerialPort::OneStop;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
};

// Five fields: the serial mode and flow control ("hw" RTS/CTS, "sw" XON/XOFF, anything else none).
// Any other count: the whole text is the serial mode, without flow control.
Result<LineParams> parse_line_params(std::string_view text);

// Sets them on a serial port; any other device (a test's) is left as it is.
Status apply_line_params(QIODevice* channel, const LineParams& params);

} // namespace dovrel::gsm
