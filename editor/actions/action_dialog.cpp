/*
 * Builds the action dialog for one type: the description row, the condition section, the type's
 * page from ActionPage and build_page, the no-further flag and the buttons. Each field is tied to
 * a parameter key by a FieldBinding, held either in m_common or by the page. load must run before
 * exec: it fills the lists, shows each key's value from an ActionEditState and keeps that state.
 * read_back starts from the kept state and overwrites only bound keys, so keys with no field pass
 * through unchanged. edit_action runs the whole sequence and gives nothing on an unknown type, a
 * failed load or Cancel.
 */
#include "editor/actions/action_dialog.h"

#include "editor/actions/action_catalog.h"
#include "editor/actions/action_edit_state.h"
#include "editor/actions/action_page.h"
#include "editor/actions/desktop_connection_prompt.h"
#include "editor/actions/insertion_menu.h"
#include "editor/actions/page_widgets.h"
#include "editor/actions/pages.h"
#include "rules/action_types.h"
#include "widgets/centring.h"
#include "widgets/combo_box.h"
#include "widgets/file_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dovrel::editor {

namespace {

// The save dialog of the Store page; a name typed without an extension gets ".txt".
QString save_file_dialog(QWidget* parent, const QString& start_folder) {
    QString chosen = gu::FileDialog::get_save_file_name(parent, QString(), start_folder, "Text Files (*.txt);;All files (*)");
    // A chosen name without any suffix gets ".txt", so "notes" becomes "notes.txt"; a cancelled
    // dialog gives an empty string, which is returned as it is.
    if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) chosen += ".txt";
    return chosen;
}

QPushButton* dialog_button(const QString& text, const QString& name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    // With auto-default off, a focused Cancel or Help button does not take over the Enter key;
    // Enter stays with OK.
    button->setAutoDefault(false);
    // The width fits about nine average characters plus 16 pixels of margin: with a 6-pixel
    // average that is 70 pixels.
    button->setMinimumWidth(button->fontMetrics().averageCharWidth() * 9 + 16);
    return button;
}

} // namespace

std::unique_ptr<ActionDialog> ActionDialog::create(const std::string& code, QWidget* parent,
                                                   const ActionDialogHooks& hooks) {
    // An unknown code gives a null pointer; the constructor is private, so no dialog exists
    // without a known type.
    if (!rules::find_action_type(code)) return nullptr;
    return std::unique_ptr<ActionDialog>(new ActionDialog(code, parent, hooks));
}

ActionDialog::ActionDialog(const std::string& code, QWidget* parent, const ActionDialogHooks& hooks)
    : QDialog(parent), m_code(code), m_hooks(hooks) {
    setObjectName("aew_" + QString::fromStdString(code)); // the name the help key maps to a topic
    setWindowTitle(display_name(code));
    setProperty("helpSection", help_topic());
    m_menu = new InsertionMenu(this);

    PageServices services{hooks.connect_database, save_file_dialog};
    // Without a connect_database hook, the page falls back to prompt_connection_string.
    if (!services.connect_database) services.connect_database = [](QWidget* p) { return prompt_connection_string(p); };
    m_page = new ActionPage(code, *m_menu, services);
    build_page(*m_page);
    connect(m_page, &ActionPage::ok_requested, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setObjectName("typeIcon");
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    icon->setStyleSheet("QLabel { background: #898989; }");
    icon->setPixmap(action_icon(code).pixmap(16, 16));
    auto* description = entry_field("descriptionEdit");
    // m_common holds the bindings of the parameters shared by every type; load shows them and
    // read_back stores them, next to the page's own bindings.
    m_common.emplace_back("edit:description", description);
    top->addWidget(icon);
    top->addWidget(field_label("&Description: ", description));
    top->addWidget(description, 1);
    layout->addLayout(top);

    QGroupBox* condition = build_condition_section();
    layout->addWidget(condition);
    // A mark has no condition section; its keys are kept all the same.
    condition->setVisible(code != "mark");

    auto* frame = new QGroupBox(display_name(code));
    frame->setObjectName("pageFrame");
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->addWidget(m_page);
    layout->addWidget(frame, 1);

    auto* nofurther = check_field("nofurtherCheck", "&Take no further actions after this one is taken");
    m_common.emplace_back("edit:nofurther", nofurther);
    layout->addWidget(nofurther);

    auto* ok = dialog_button(tr("OK"), "okButton");
    ok->setDefault(true);
    auto* cancel = dialog_button(tr("Cancel"), "cancelButton");
    auto* help = dialog_button(tr("Help"), "helpButton");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Help, like F1, only calls the help hook, and only when one is set; the dialog stays open.
    connect(help, &QPushButton::clicked, this, [this] {
        if (m_hooks.help) m_hooks.help(help_topic());
    });
}

ActionDialog::~ActionDialog() = default;

QGroupBox* ActionDialog::build_condition_section() {
    auto* box = new QGroupBox(tr("Condition"));
    box->setObjectName("conditionBox");
    auto* grid = new QGridLayout(box);
    m_condition_variable = list_field("condvarList", {}, true, 12);
    // The first operator is empty, so a condition can be left without a match operator.
    QStringList operators{""};
    for (auto op : rules::match_operators()) operators << QString::fromUtf8(op.data(), qsizetype(op.size()));
    auto* op = list_field("matchopList", operators, false, 15);
    auto* value = entry_field("matchvalEdit", 25);
    auto* ignorecase = check_field("ignorecaseCheck", "Ignore CasE");
    auto* expression = entry_field("condexprEdit");
    m_common.emplace_back("edit:condvar", m_condition_variable);
    m_common.emplace_back("edit:matchop", op);
    m_common.emplace_back("edit:matchval", value);
    m_common.emplace_back("edit:ignorecase", ignorecase);
    m_common.emplace_back("edit:condexpr", expression);
    auto* first = new QHBoxLayout;
    first->addWidget(field_label("&Variable", m_condition_variable));
    first->addWidget(m_condition_variable);
    first->addWidget(op);
    first->addWidget(value, 1);
    first->addWidget(ignorecase);
    grid->addLayout(first, 0, 0, 1, 2);
    grid->addWidget(field_label("&And (expression)", expression), 1, 0);
    grid->addWidget(expression, 1, 1);
    m_menu->enable(expression, InsertionMenu::expr | InsertionMenu::vars);
    return box;
}

QString ActionDialog::help_topic() const {
    const ActionTypeEntry* entry = find_action_type_entry(m_code);
    // A type without a catalog entry opens the "contents" topic.
    return entry ? QString::fromUtf8(entry->help_topic.data(), qsizetype(entry->help_topic.size())) : "contents";
}

Status ActionDialog::load(const ActionEditRequest& request) {
    // A record of another type is refused before any field is touched, so the dialog stays empty.
    if (request.record.type != m_code) return make_error("a " + request.record.type + " record in the " + m_code + " dialog");
    auto state = ActionEditState::load(request.record);
    if (!state) return make_error(state.error());
    m_menu->set_variables(request.variables);
    QStringList variables;
    for (const auto& v : request.variables) variables << QString::fromStdString(v);
    m_condition_variable->set_items(variables);
    m_page->fill_lists(request.variables, request.marks);
    for (auto* bindings : {&m_common, &m_page->bindings()}) {
        // A key missing from the state shows as empty, since get gives an empty string for it.
        for (auto& binding : *bindings) binding.show_value(state->get(binding.key()));
    }
    if (QLineEdit* connection = m_page->connection_field()) connection->setText(QString::fromStdString(request.connection));
    m_loaded = std::move(*state);
    m_connection = request.connection;
    // A mark has its condition section hidden, so focus goes to the page's first field instead of
    // the condition variable.
    QWidget* focus = m_code == "mark" ? m_page->first_field() : m_condition_variable;
    if (focus) focus->setFocus(Qt::OtherFocusReason);
    return ok_status();
}

ActionEditResult ActionDialog::read_back() const {
    ActionEditState state = m_loaded;
    for (const auto& binding : m_common) state.set(binding.key(), binding.stored_value());
    for (const auto& binding : m_page->bindings()) state.set(binding.key(), binding.stored_value());
    std::string connection = m_connection;
    // The connection string changes only when the page has a connection field and its text differs
    // from what was loaded; otherwise the request's string goes back unchanged.
    if (QLineEdit* field = m_page->connection_field(); field && field->text() != QString::fromStdString(m_connection)) {
        connection = field->text().toStdString();
    }
    return {state.finish(), connection};
}

void ActionDialog::keyPressEvent(QKeyEvent* event) {
    // F1 without modifiers is consumed even when no help hook is set; every other key goes to
    // QDialog, which handles Escape and Enter.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        if (m_hooks.help) m_hooks.help(help_topic());
        return;
    }
    QDialog::keyPressEvent(event);
}

std::optional<ActionEditResult> edit_action(QWidget* parent, const ActionEditRequest& request,
                                            const ActionDialogHooks& hooks) {
    auto dialog = ActionDialog::create(request.record.type, parent, hooks);
    // A failed load gives nothing, and the dialog is never shown.
    if (!dialog || !dialog->load(request)) return std::nullopt;
    dialog->setWindowModality(Qt::ApplicationModal);
    gu::two_center(dialog.get(), parent);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    return dialog->read_back();
}

} // namespace dovrel::editor
