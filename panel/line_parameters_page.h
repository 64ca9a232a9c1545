#pragma once
// The built-in "Line Parameters" page (key "basic", value "PortSettings"): five lists that cannot be
// typed into, the check button "Disable COM port I/O entirely", and the port's serial device (value
// "Device"), offering the serial ports present now.

#include "panel/line_parameters.h"
#include "panel/settings_page.h"

#include <QWidget>

#include <array>

class QCheckBox;

namespace gu {
class ComboBox;
}

namespace dovrel::panel {

class LineParametersPage : public QWidget, public SettingsPage {
    Q_OBJECT
public:
    explicit LineParametersPage(QWidget* parent = nullptr);

    std::string key() const override { return "basic"; }
    std::string title() const override { return "Line Parameters"; }
    std::string defaults() const override { return std::string(kDefaultLineParameters); }
    Status set_data(const std::string& value) override;
    Result<std::string> get_data() override;
    QWidget* widget() override { return this; }

    // The device field: the stored "Device", else the port's default device.
    void set_device(const QString& device, const QString& default_device);
    // What the field holds now (trimmed).
    QString device() const;

    gu::ComboBox* list(std::size_t field) const { return m_lists.at(field); }
    QCheckBox* disable_box() const { return m_disable; }

private:
    std::array<gu::ComboBox*, 5> m_lists{};
    QCheckBox* m_disable;
    gu::ComboBox* m_device;
};

} // namespace dovrel::panel
