/*
 * Builds a settings page as a two-column grid and keeps a list of Fields. Each Field pairs a
 * dictionary name and default with a ValueBinding that shows and reads its widget. The add_
 * methods create a widget, place it at the next row, bind it and show its default. set_data splits
 * the stored dictionary, shows each known entry and remembers the unknown ones. get_data writes
 * the bound fields in bind order, then the remembered extras. mark_help_topic runs after the last
 * widget is added.
 */
#include "pages/page_form.h"

#include "widgets/combo_box.h"
#include "widgets/command_action.h"
#include "widgets/link_label.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dovrel::pages {

namespace {

// Joins the field name and widget kind, so field "user" gives "userLineEdit".
QString object_name(const std::string& field, const char* kind) { return QString::fromStdString(field) + QLatin1String(kind); }

bool is_true(const std::string& text) {
    // Text that isn't a recognised boolean counts as false, the same as a false one.
    auto flag = tcl::get_boolean(text);
    return flag && *flag;
}

} // namespace

void show_stars(QLineEdit* entry) {
    entry->setEchoMode(QLineEdit::Password);
    entry->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));  // each character as "*"
}

PageForm::PageForm(PageIdentity identity, QWidget* parent) : QWidget(parent), m_identity(std::move(identity)) {
    setObjectName(QString::fromStdString(m_identity.key));
    // The rows keep their own height at the top; the dialog sizes all pages to the largest one.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(4);
    m_grid->setVerticalSpacing(2);
    // Only column 1 stretches, so captions keep their natural width and fields take the rest.
    m_grid->setColumnStretch(1, 1);
    outer->addLayout(m_grid);
    outer->addStretch(1);
}

void PageForm::bind(Field field) { m_fields.push_back(std::move(field)); }

std::string PageForm::defaults() const {
    tcl::DictEntries entries;
    for (const Field& field : m_fields) entries.emplace_back(field.name, field.default_value);
    return tcl::merge_dict(entries);
}

Status PageForm::set_data(const std::string& value) {
    auto entries = tcl::split_dict(value);
    if (!entries) return make_error(entries.error());  // the page keeps showing what it showed
    if (m_identity.loading == Loading::defaults_first) {
        // Each field first shows its default, so a field the stored dictionary lacks doesn't keep
        // the previous port's value.
        for (const Field& field : m_fields) field.binding.show(field.default_value);
    }
    // Passing true clears the previous extras first, so unknown entries from another port's
    // dictionary are not written into this one.
    apply(*entries, true);
    return ok_status();
}

void PageForm::apply(const tcl::DictEntries& entries, bool remember_extras) {
    if (remember_extras) m_extras.clear();
    for (const auto& [name, text] : entries) {
        // The first field with a matching name wins. If a name appears twice in the stored
        // dictionary, both entries are shown in turn and the later one stays visible.
        auto field = std::find_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return f.name == name; });
        if (field != m_fields.end()) {
            field->binding.show(text);
        } else if (remember_extras) {
            m_extras.emplace_back(name, text);
        }
    }
}

Result<std::string> PageForm::get_data() {
    tcl::DictEntries entries;
    for (const Field& field : m_fields) entries.emplace_back(field.name, field.binding.value());
    // Extras follow the bound fields: fields a, b plus stored extra z are written in the order a,
    // b, z.
    entries.insert(entries.end(), m_extras.begin(), m_extras.end());
    return tcl::merge_dict(entries);
}

QCheckBox* PageForm::add_check(const QString& label, const std::string& field, const std::string& default_value) {
    auto* check = new QCheckBox(label, this);
    check->setObjectName(object_name(field, "CheckBox"));
    // The field keeps its text until the user clicks: "yes" stays "yes", a click makes it 1 or 0.
    gu::ValueBinding binding(gu::check_box_widget(check, is_true), gu::ValueBinding::Change::user_touched);
    binding.touch_on_click(check);
    bind({field, default_value, binding});
    m_grid->addWidget(check, m_next_row++, 0, 1, 2);
    // Shows the default at once, so the box has a state before any set_data.
    binding.show(default_value);
    return check;
}

QLineEdit* PageForm::add_entry(const QString& label, const std::string& field, const std::string& default_value,
                               bool secret) {
    auto* entry = new QLineEdit(this);
    entry->setObjectName(object_name(field, "LineEdit"));
    if (secret) show_stars(entry);
    add_labelled(label, entry, field);
    gu::ValueBinding binding(gu::line_edit_widget(entry), gu::ValueBinding::Change::always);
    bind({field, default_value, binding});
    // Shows the default at once, so the entry holds it before any set_data.
    binding.show(default_value);
    return entry;
}

gu::ComboBox* PageForm::add_list(const QString& label, const std::string& field, const std::string& default_value,
                                 Choices choices, int width_chars) {
    auto* list = new gu::ComboBox(this, false);  // cannot be typed into
    list->setObjectName(object_name(field, "ComboBox"));
    QList<QPair<QString, QString>> pairs;
    for (const auto& [value, shown] : choices) pairs.append({QString::fromUtf8(value), QString::fromUtf8(shown)});
    list->set_mapping(pairs);
    // Example: width_chars 10 with a 7 px zero glyph fixes the width at 7*13 = 91 px; zero or less
    // leaves the width to the layout.
    if (width_chars > 0) list->setFixedWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * (width_chars + 3));
    add_labelled(label, list, field, Qt::AlignLeft);
    gu::ValueBinding binding({[list](const std::string& value) { list->set_value(QString::fromStdString(value)); },
                              [list] { return list->value().toStdString(); }},
                             gu::ValueBinding::Change::always);
    bind({field, default_value, binding});
    binding.show(default_value);
    return list;
}

void PageForm::add_radios(const std::string& field, const std::string& default_value, Choices choices) {
    auto* group = new QButtonGroup(this);
    group->setExclusive(false);  // a stored value outside the choices shows none ticked
    std::vector<std::pair<std::string, QRadioButton*>> buttons;
    int index = 0;
    for (const auto& [value, shown] : choices) {
        auto* radio = new QRadioButton(QString::fromUtf8(shown), this);
        radio->setObjectName(object_name(field, "RadioButton") + QString::number(index++));
        group->addButton(radio);
        m_grid->addWidget(radio, m_next_row++, 0, 1, 2);
        buttons.emplace_back(value, radio);
    }
    // A click shows its choice as the stored one; the group being open, that also keeps it ticked.
    gu::ValueBinding binding({[buttons](const std::string& value) {
                                  // A radio is ticked only when its choice equals the value, so
                                  // any other value unticks all of them.
                                  for (const auto& [choice, radio] : buttons) radio->setChecked(choice == value);
                              },
                              [buttons] {
                                  for (const auto& [choice, radio] : buttons) {
                                      if (radio->isChecked()) return choice;
                                  }
                                  // With nothing ticked the field reads as an empty string.
                                  return std::string();
                              }},
                             gu::ValueBinding::Change::user_touched);
    for (const auto& [choice, radio] : buttons) {
        // The capture copies choice into the lambda, so the click handler keeps the string after
        // the loop ends.
        connect(radio, &QRadioButton::clicked, this, [binding, choice = choice] { binding.show(choice); });
    }
    bind({field, default_value, binding});
    binding.show(default_value);
}

gu::LinkLabel* PageForm::add_link(const QString& text, const QString& action_name, const QString& name,
                                  std::function<void()> command) {
    auto* action = new gu::CommandAction(
        action_name,
        [command = std::move(command)](const QStringList&) {
            command();
            // The command's own result is ignored; the action always answers with an empty
            // QVariant.
            return QVariant();
        },
        QStringLiteral("normal"), this);
    action->setObjectName(action_name);
    auto* link = new gu::LinkLabel(text, this);
    link->setObjectName(name);
    link->bind_action(action);
    m_grid->addWidget(link, m_next_row++, 0, 1, 2, Qt::AlignLeft);
    return link;
}

void PageForm::add_wide(QWidget* widget) { m_grid->addWidget(widget, m_next_row++, 0, 1, 2); }

void PageForm::add_labelled(const QString& label, QWidget* field, const std::string& name, Qt::Alignment alignment) {
    auto* caption = new QLabel(label, this);
    caption->setObjectName(object_name(name, "Label"));
    // The grid's 4 px alone let the widest caption run into a narrow field's frame.
    caption->setContentsMargins(0, 0, 4, 0);
    caption->setBuddy(field);
    m_grid->addWidget(caption, m_next_row, 0);
    // Caption and field share the current row; the row counter advances only after both are
    // placed.
    m_grid->addWidget(field, m_next_row++, 1, alignment);
}

void PageForm::mark_help_topic() {
    const QString topic = QString::fromStdString(m_identity.help_topic);
    setProperty("helpSection", topic);
    // findChildren searches recursively by default, so widgets nested in containers also get the
    // topic.
    for (QWidget* child : findChildren<QWidget*>()) child->setProperty("helpSection", topic);
}

} // namespace dovrel::pages
