/*
 * Turns a text serial mode "baud,parity,databits,stopbits[,flow]" into QSerialPort settings and
 * applies them to a channel. parse_line_params splits on commas, takes off an optional fifth flow
 * field, and checks the four fields left, reporting any mismatch in one error that quotes the
 * whole text. apply_line_params then sets the result on the port.
 */
#include "gsm/modem/line_params.h"

#include "runtime/ascii_text.h"

#include <charconv>
#include <optional>
#include <vector>

namespace dovrel::gsm {

namespace {

// Splits at every comma and keeps empty fields: "9600,,8,1" gives four fields, one of them empty,
// and "" gives one empty field.
std::vector<std::string_view> split_commas(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        std::size_t comma = text.find(',');
        out.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) {
            return out;
        }
        text.remove_prefix(comma + 1);
    }
}

} // namespace

Result<LineParams> parse_line_params(std::string_view text) {
    auto fields = split_commas(text);
    LineParams params;
    // A fifth field never fails: any value other than "hw" or "sw" means no flow control. It is
    // dropped, so the remaining four are checked like a plain mode.
    if (fields.size() == 5) {
        params.flow = fields[4] == "hw" ? QSerialPort::HardwareControl
                    : fields[4] == "sw" ? QSerialPort::SoftwareControl
                                        : QSerialPort::NoFlowControl;
        fields.pop_back();
    }
    auto bad = [&] { return make_error("bad serial mode \"" + std::string(text) + "\""); };
    if (fields.size() != 4) {
        return bad();
    }
    auto baud = to_int(fields[0]);
    auto data = to_int(fields[2]);
    // The range 5 to 8 matches QSerialPort's Data5 to Data8 enumerators, whose values are those
    // numbers; the cast below relies on that.
    if (!baud || *baud <= 0 || !data || *data < 5 || *data > 8) {
        return bad();
    }
    params.baud = *baud;
    params.data_bits = static_cast<QSerialPort::DataBits>(*data);
    // Parity is one lower-case letter; "N" or "none" is rejected.
    if (fields[1].size() != 1) {
        return bad();
    }
    switch (fields[1][0]) {
    case 'n': params.parity = QSerialPort::NoParity; break;
    case 'e': params.parity = QSerialPort::EvenParity; break;
    case 'o': params.parity = QSerialPort::OddParity; break;
    case 'm': params.parity = QSerialPort::MarkParity; break;
    case 's': params.parity = QSerialPort::SpaceParity; break;
    default: return bad();
    }
    // Stop bits must be written exactly: "1.50" or "01" is rejected.
    if (fields[3] == "1") {
        params.stop_bits = QSerialPort::OneStop;
    } else if (fields[3] == "2") {
        params.stop_bits = QSerialPort::TwoStop;
    } else if (fields[3] == "1.5") {
        params.stop_bits = QSerialPort::OneAndHalfStop;
    } else {
        return bad();
    }
    return params;
}

Status apply_line_params(QIODevice* channel, const LineParams& params) {
    auto* port = qobject_cast<QSerialPort*>(channel);
    if (!port) {
        return ok_status();
    }
    // The setters run in order and stop at the first refusal, leaving the earlier ones applied;
    // errorString then reports that refusal.
    if (!port->setBaudRate(params.baud) || !port->setParity(params.parity) || !port->setDataBits(params.data_bits)
        || !port->setStopBits(params.stop_bits) || !port->setFlowControl(params.flow)) {
        return make_error(port->errorString().toStdString());
    }
    return ok_status();
}

} // namespace dovrel::gsm
