#pragma once
// A settings page that shows its dictionary text in a line edit, as the settings pages do with
// their fields; it can be told to refuse set_data or get_data.

#include "panel/settings_page.h"

#include <QLineEdit>

namespace dovrel::panel::fakes {

class FakePage : public SettingsPage {
public:
    FakePage(std::string key, std::string title, std::string defaults)
        : m_key(std::move(key)), m_title(std::move(title)), m_defaults(std::move(defaults)) {
        m_edit.setObjectName(QString::fromStdString(m_key));
    }
    std::string key() const override { return m_key; }
    std::string title() const override { return m_title; }
    std::string defaults() const override { return m_defaults; }
    Status set_data(const std::string& value) override {
        if (refuse_set) return make_error("not a dictionary");
        m_edit.setText(QString::fromStdString(value));
        return ok_status();
    }
    Result<std::string> get_data() override {
        if (refuse_get) return make_error("page refused");
        return m_edit.text().toStdString();
    }
    std::string help_topic() const override { return "topic-" + m_key; }
    QWidget* widget() override { return &m_edit; }

    QLineEdit& edit() { return m_edit; }
    bool refuse_set = false;
    bool refuse_get = false;

private:
    std::string m_key, m_title, m_defaults;
    QLineEdit m_edit;
};

} // namespace dovrel::panel::fakes
