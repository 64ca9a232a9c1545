#pragma once
// The common form of the settings pages: rows in a grid (label left, field right, 4 px apart
// horizontally and 2 px vertically, the field column taking the extra width), fields bound to the
// page's dictionary by name, and the two ways of loading a stored value:
//  - defaults first: every field is set to its default, then the stored dictionary is applied, so a
//    field the value lacks shows its default;
//  - dictionary alone: only the stored dictionary is applied, so a field it lacks keeps what the
//    page showed before.
// Fields are texts; check buttons store 1 and 0 and show ticked for any true text. A stored field the
// page has no widget for is written back unchanged. Every widget carries the page's help topic.

#include "panel/settings_page.h"
#include "runtime/settings_table.h"
#include "runtime/tcl_values.h"
#include "widgets/value_binding.h"

#include <QWidget>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;

namespace gu {
class ComboBox;
class LinkLabel;
} // namespace gu

namespace dovrel::pages {

enum class Loading { defaults_first, dictionary_alone };

// A secret entry: each character shown as "*".
void show_stars(QLineEdit* entry);

struct PageIdentity {
    std::string key;
    std::string title;
    std::string help_topic = "contents";
    Loading loading = Loading::dictionary_alone;
};

using Choices = std::initializer_list<std::pair<const char*, const char*>>;  // value, label

class PageForm : public QWidget, public panel::SettingsPage {
    Q_OBJECT
public:
    explicit PageForm(PageIdentity identity, QWidget* parent = nullptr);

    std::string key() const override { return m_identity.key; }
    std::string title() const override { return m_identity.title; }
    std::string help_topic() const override { return m_identity.help_topic; }
    // The fields' defaults as a dictionary, in row order.
    std::string defaults() const override;
    Status set_data(const std::string& value) override;
    Result<std::string> get_data() override;
    QWidget* widget() override { return this; }

protected:
    // One field: its name, its default and how the page shows and reads it.
    struct Field {
        std::string name;
        std::string default_value;
        gu::ValueBinding binding;
    };

    // Rows, each bound to a field. Labels carry the underlined letter in Qt's form ("&Port").
    QCheckBox* add_check(const QString& label, const std::string& field, const std::string& default_value);
    QLineEdit* add_entry(const QString& label, const std::string& field, const std::string& default_value,
                         bool secret = false);
    gu::ComboBox* add_list(const QString& label, const std::string& field, const std::string& default_value,
                           Choices choices, int width_chars = 0);
    void add_radios(const std::string& field, const std::string& default_value, Choices choices);
    // The same rows for a field of the settings table, with its name and default.
    QCheckBox* add_check(const QString& label, const settings::PageField& field) {
        return add_check(label, std::string(field.name), std::string(field.default_value));
    }
    QLineEdit* add_entry(const QString& label, const settings::PageField& field, bool secret = false) {
        return add_entry(label, std::string(field.name), std::string(field.default_value), secret);
    }
    gu::ComboBox* add_list(const QString& label, const settings::PageField& field, Choices choices, int width_chars = 0) {
        return add_list(label, std::string(field.name), std::string(field.default_value), choices, width_chars);
    }
    void add_radios(const settings::PageField& field, Choices choices) {
        add_radios(std::string(field.name), std::string(field.default_value), choices);
    }
    // A link row spanning both columns, bound to a command object of that name; a click runs the command.
    gu::LinkLabel* add_link(const QString& text, const QString& action_name, const QString& object_name,
                            std::function<void()> command);
    // Any widget spanning both columns.
    void add_wide(QWidget* widget);
    // A label and its field in one row, the label giving its letter to the field.
    // The label is named <name>Label.
    void add_labelled(const QString& label, QWidget* field, const std::string& name, Qt::Alignment alignment = {});

    void bind(Field field);
    // The fields bound so far, which the page no longer shows or reads until bound again.
    std::vector<Field> take_fields() { return std::exchange(m_fields, {}); }
    // Gives every widget under the page the help topic; call at the end of building and after rows change.
    void mark_help_topic();
    QGridLayout* grid() const { return m_grid; }
    const PageIdentity& identity() const { return m_identity; }

private:
    void apply(const tcl::DictEntries& entries, bool remember_extras);

    PageIdentity m_identity;
    QGridLayout* m_grid;
    int m_next_row = 0;
    std::vector<Field> m_fields;
    tcl::DictEntries m_extras;  // stored fields without a widget, kept for the next write
};

} // namespace dovrel::pages
