/*
 * Builds the page as a grid: one labelled list per line-parameter field, then the disable check
 * box, then the device list. set_data parses the stored text into the five lists and the check
 * box. get_data reads them back and formats them again. set_device fills the device list
 * separately, since its value is kept under another key.
 */
#include "panel/line_parameters_page.h"

#include "platform/port_paths.h"
#include "widgets/combo_box.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <initializer_list>
#include <utility>

namespace dovrel::panel {

namespace {

using Choices = std::initializer_list<std::pair<const char*, const char*>>;

// The "&" in a label marks its keyboard shortcut, which reaches the list through setBuddy. The
// order of kFields must match LineParameters::fields, because m_lists[i] stands for fields[i].
struct FieldSpec {
    const char* label;
    const char* object_name;
    Choices choices;  // value, label
};

// Stop bits: 1 and 2, the counts a serial line can be set to.
const std::array<FieldSpec, 5> kFields{{
    {"&Baud rate", "baudsComboBox",
     {{"1200", "1200"}, {"2400", "2400"}, {"4800", "4800"}, {"9600", "9600"}, {"19200", "19200"}, {"38400", "38400"},
      {"57600", "57600"}, {"115200", "115200"}, {"230400", "230400"}}},
    {"&Parity check", "parityComboBox", {{"n", "None"}, {"e", "Even"}, {"o", "Odd"}}},
    {"&Data bits", "databitsComboBox", {{"8", "8"}, {"7", "7"}}},
    {"&Stop bits", "stopbitsComboBox", {{"1", "1"}, {"2", "2"}}},
    {"&Flow control", "handshakeComboBox", {{"none", "None"}, {"hw", "Hardware"}, {"sw", "XON/XOFF"}}},
}};

} // namespace

LineParametersPage::LineParametersPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("basic"));
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    int row = 0;
    // i and row advance together, so row ends one past the last list and the check box and device
    // row go below the lists.
    for (std::size_t i = 0; i < kFields.size(); ++i, ++row) {
        // Lists that cannot be typed into; a value outside the list is shown as it is and kept.
        auto* list = new gu::ComboBox(this, false);
        list->setObjectName(QString::fromLatin1(kFields[i].object_name));
        QList<QPair<QString, QString>> pairs;
        for (const auto& [value, label] : kFields[i].choices) pairs.append({QString::fromUtf8(value), QString::fromUtf8(label)});
        list->set_mapping(pairs);
        auto* label = new QLabel(QString::fromUtf8(kFields[i].label), this);
        label->setBuddy(list);
        grid->addWidget(label, row, 1);
        grid->addWidget(list, row, 2);
        m_lists[i] = list;
    }
    m_disable = new QCheckBox(QStringLiteral("Disable COM port I/O entirely"), this);
    m_disable->setObjectName(QStringLiteral("disableCheckBox"));
    grid->addWidget(m_disable, row++, 1, 1, 2);

    // Unlike the five lists, this one is built with true, and device() reads the text of its entry
    // rather than a mapped value.
    m_device = new gu::ComboBox(this, true);
    m_device->setObjectName(QStringLiteral("deviceComboBox"));
    auto* device_label = new QLabel(QStringLiteral("D&evice"), this);
    device_label->setBuddy(m_device);
    grid->addWidget(device_label, row, 1);
    grid->addWidget(m_device, row, 2);
    // Column 2 takes the spare width, so the lists and the device field widen with the page.
    grid->setColumnStretch(2, 1);
}

Status LineParametersPage::set_data(const std::string& value) {
    // Fields missing from the stored text arrive here empty and are passed on to the lists as they
    // are; set_data never fails.
    const LineParameters parameters = parse_line_parameters(value);
    for (std::size_t i = 0; i < m_lists.size(); ++i) {
        m_lists[i]->set_value(QString::fromStdString(parameters.fields[i]));
    }
    m_disable->setChecked(parameters.disabled);
    return ok_status();
}

Result<std::string> LineParametersPage::get_data() {
    LineParameters parameters;
    // All five fields are written back, so empty ones still leave their commas. For example,
    // "9600,n,8,1,none" becomes "9600,n,8,1,none-" with the box checked.
    for (std::size_t i = 0; i < m_lists.size(); ++i) parameters.fields[i] = m_lists[i]->value().toStdString();
    parameters.disabled = m_disable->isChecked();
    return format_line_parameters(parameters);
}

void LineParametersPage::set_device(const QString& device, const QString& default_device) {
    // The serial ports present now, then the port's default device.
    QStringList offered;
    // Ports are listed once each, in the order found, and the default device is added last only
    // when no present port has its path.
    for (const auto& port : platform::present_serial_ports()) {
        const QString path = QString::fromStdString(port.device);
        if (!offered.contains(path)) offered << path;
    }
    if (!offered.contains(default_device)) offered << default_device;
    m_device->set_items(offered);
    m_device->set_text(device);
}

// What the field shows: typed there or taken from its list.
QString LineParametersPage::device() const { return m_device->entry()->text().trimmed(); }

} // namespace dovrel::panel
