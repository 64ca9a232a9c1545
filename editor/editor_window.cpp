/*
 * Builds the rule editor's main window: a toolbar, the rule table in a sunken frame, a status
 * line, and a service panel between the frame and the status line once one is set. Menus, toolbar
 * buttons, keys and the context menu all reach the same objects: the file commands, the table's
 * command actions, and the service commands, whose command objects start disabled and whose
 * functions stay empty until the panel sets them. The title and the Save command follow the file
 * commands' state_changed signal. Files handed over from another process pass through a hand-over
 * gate, and exit asks to save once before quitting.
 */
#include "editor/editor_window.h"

#include "editor/about_box.h"
#include "editor/actions/action_catalog.h"
#include "editor/desktop_wiring.h"
#include "editor/hand_over_gate.h"
#include "editor/help_key_filter.h"
#include "editor/help_request.h"
#include "editor/rule_table_view.h"
#include "widgets/ampersand.h"
#include "widgets/centring.h"
#include "widgets/command_action.h"
#include "widgets/icons.h"
#include "widgets/menu_builder.h"
#include "widgets/status_label.h"
#include "widgets/status_text.h"
#include "widgets/toolbar.h"
#include "widgets/wrapped_tip.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QFileInfo>
#include <QFrame>
#include <QMenuBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace dovrel::editor {

namespace {

// The program's web page (Help menu).
constexpr const char* kWebPage = "https://dovrel.example.org/";

// Builds the QString from the view's length, so the view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A command object with no command of its own yet (the service panel sets it), disabled until then.
gu::CommandAction* disabled_command(QObject* owner, const char* name) {
    return new gu::CommandAction(QString::fromLatin1(name), {}, QStringLiteral("disabled"), owner);
}

} // namespace

// Without prompts given, the real dialogs are used, parented on this window.
EditorWindow::EditorWindow(std::unique_ptr<EditorPrompts> prompts, QWidget* parent)
    : QMainWindow(parent), m_prompts(prompts ? std::move(prompts) : std::make_unique<QtEditorPrompts>(this)) {
    setObjectName(QStringLiteral("editorWindow"));
    // Made in the body because FileCommands takes the prompts, which only exist after the
    // initializer list.
    m_files = std::make_unique<FileCommands>(m_table, *m_prompts, m_recent, this);
    m_table.set_dialog_parent(this);
    // Help goes through m_show_help, which is set to open_help here.
    m_show_help = &open_help;
    m_hand_over = new HandOverGate([this](const std::string& file) { open_handed_over(file); }, this);
    // The gate's withdraw runs whenever the user chooses a file to open through the file commands.
    connect(m_files.get(), &FileCommands::file_chosen_to_open, m_hand_over, &HandOverGate::withdraw);

    // Save is the one file command kept as a command object, because renew_title switches its
    // enabled state with the unsaved state.
    m_save_command = new gu::CommandAction(QStringLiteral("action.File.save"),
                                           gu::CommandAction::plain([this] { m_files->save(); }),
                                           QStringLiteral("disabled"), this);
    m_service.test_message = disabled_command(this, "action.TestMessage");
    m_service.test_message_out = disabled_command(this, "action.TestMessageOut");
    m_service.view_log = disabled_command(this, "action.ViewLog");
    m_service.load_that_file = disabled_command(this, "action.LoadThatFile");

    auto* central = new QWidget(this);
    m_layout = new QVBoxLayout(central);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    m_toolbar = new gu::Toolbar(central);
    m_layout->addWidget(m_toolbar, 0);
    auto* frame = new QFrame(central);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    frame->setLineWidth(2);
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    // The view works on m_table, which the window owns; as a child of the frame, the view is
    // deleted with the window.
    m_view = new RuleTableView(&m_table, frame);
    frame_layout->addWidget(m_view);
    frame->setMinimumHeight(50);
    m_layout->addWidget(frame, 1);
    setCentralWidget(central);
    connect(m_view, &RuleTableView::context_menu_wanted, this, &EditorWindow::show_context_menu);

    auto* status = new gu::StatusLabel(central);
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // a long tip never widens the window
    m_layout->addWidget(status, 0);

    build_menus();
    build_toolbar();
    build_keys();
    gu::status_text().set_text(QStringLiteral("Press F1 for help"));

    connect(m_files.get(), &FileCommands::state_changed, this, &EditorWindow::renew_title);
    renew_title();
    setMinimumWidth(40);
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::set_service_panel(QWidget* panel) {
    if (m_panel) m_panel->deleteLater();
    m_panel = panel;
    // Index 2 puts the panel after the toolbar (0) and the table frame (1), above the status
    // label; an earlier panel is only deleted when control returns to the event loop.
    if (panel) m_layout->insertWidget(2, panel, 0);
}

void EditorWindow::renew_title() {
    setWindowTitle(escaped_title(m_files->title()));
    // Save is enabled only while there are unsaved changes, both in menus and on the toolbar that
    // follow this command.
    m_save_command->set_enabled(m_files->unsaved());
}

void EditorWindow::call_service(const std::function<void()>& command) {
    // An empty function means the service panel has not set that command yet, so the status line
    // says so instead.
    if (command) return command();
    gu::status_text().set_text(QStringLiteral("The service panel is not available"));
}

namespace {

gu::MenuEntry entry(const QString& label, const QString& accel, const QString& tip, std::function<void()> command) {
    gu::MenuEntry made = gu::MenuEntry::make_command(label, std::move(command), tip);
    made.accel = accel;
    return made;
}

gu::MenuEntry follow(const QString& label, const QString& accel, gu::CommandAction* action, const QString& tip) {
    gu::MenuEntry made = gu::MenuEntry::make_action(label, action, tip);
    made.accel = accel;
    return made;
}

QMenu* top_menu(QMenuBar* bar, const QString& label, const char* name) {
    QMenu* menu = bar->addMenu(gu::qt_mnemonic_text(label));
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

} // namespace

QList<gu::MenuEntry> EditorWindow::recent_file_entries(const QFontMetrics& menu_font) const {
    // A file name may be 255 characters long and would stretch the menu across the screen: a long
    // one is cut in its middle, keeping its start and extension, and the tooltip shows the path in
    // lines that fit on the screen.
    constexpr int shown_name_chars = 60;
    // 60 average characters, for example 420 pixels at 7 pixels a character; a longer file name is
    // cut in its middle to that width.
    const int shown_name_width = shown_name_chars * menu_font.averageCharWidth();
    QList<gu::MenuEntry> entries;
    int number = 1;
    for (const std::string& path : m_recent.entries()) {
        const QString whole_path = QString::fromStdString(path);
        const QString name = menu_font.elidedText(QFileInfo(whole_path).fileName(), Qt::ElideMiddle, shown_name_width);
        // Entries are numbered from 1 in the recent list's order, and each one captures its path
        // by value.
        gu::MenuEntry made = gu::MenuEntry::make_command(gu::recent_file_label(number++, name),
                                                         [this, path] { m_files->open_file(path); },
                                                         QStringLiteral("Open file: ") + whole_path);
        made.tooltip = gu::wrapped_tip(whole_path, gu::tip_width_for(this));
        entries.push_back(made);
    }
    // The separator is added only when there are entries, so an empty list leaves no second
    // separator before Exit.
    if (!entries.isEmpty()) entries.push_back(gu::MenuEntry::make_separator());
    return entries;
}

QList<gu::MenuEntry> EditorWindow::new_action_entries() {
    QList<gu::MenuEntry> entries;
    for (const auto& type : action_type_entries()) {
        const std::string code(type.code);
        const QString name = q(type.display_name);
        // Ampersands in a display name are escaped so they show as text rather than making a
        // mnemonic.
        gu::MenuEntry made = gu::MenuEntry::make_command(gu::escape_ampersands(name), [this, code] { m_table.insert_action(code); },
                                                         QStringLiteral("New action: ") + name);
        made.icon = action_icon(type.code);
        entries.push_back(made);
    }
    return entries;
}

void EditorWindow::build_menus() {
    using gu::MenuEntry;
    const TableCommands& table = m_table.commands();

    // The recent files stand between the last separator and Exit, made anew each time the menu opens.
    QMenu* file_menu = top_menu(menuBar(), "&File", "fileMenu");
    gu::build_menu(file_menu, {
        entry("&New", "Ctrl+N", "Create new (empty) file", [this] { m_files->new_file(); }),
        MenuEntry::make_separator(),
        entry("&Open...", "Ctrl+O", "Open a file for editing", [this] { m_files->open_file(); }),
        entry("&Save", "Ctrl+S", "Save current file", [this] { m_files->save(); }),
        entry("Save &As...", {}, "Save under the different name...", [this] { m_files->save(true); }),
        MenuEntry::make_separator(),
        MenuEntry::make_dynamic("recent", [this, file_menu] { return recent_file_entries(file_menu->fontMetrics()); }),
        entry("E&xit", "Alt+F4", "Quit the application", [this] { exit_editor(); }),
    });

    gu::build_menu(top_menu(menuBar(), "&Edit", "editMenu"), {
        follow("&Cut", "Ctrl+X", table.cut, "Cut selection into the clipboard"),
        follow("Cop&y", "Ctrl+C", table.copy, "Copy selection into the clipboard"),
        follow("&Paste", "Ctrl+V", table.paste, "Paste clipboard"),
        follow("&Delete", "Del", table.clear, "Delete selected items"),
        MenuEntry::make_separator(),
        follow("&Undo", "Ctrl+Z", table.undo, "Undo last editing operation"),
        follow("&Redo", "Shift+Ctrl+Z", table.redo, "Redo last undone operation"),
        MenuEntry::make_separator(),
        follow("&Select All", "Ctrl+A", table.select_all, "Select all items"),
        MenuEntry::make_separator(),
        MenuEntry::make_submenu("&New action", {MenuEntry::make_dynamic("types", [this] { return new_action_entries(); })}),
    });

    gu::build_menu(top_menu(menuBar(), "&Service", "serviceMenu"), {
        entry("&Run service", "F9", "Run the service which will process messages", [this] { call_service(m_service.run_service); }),
        entry("&Stop service", "F8", "Stop the service", [this] { call_service(m_service.stop_service); }),
        MenuEntry::make_separator(),
        entry("&Settings", {}, "Configure the service", [this] { call_service(m_service.port_settings); }),
        MenuEntry::make_separator(),
        follow("&Fake incoming message...", {}, m_service.test_message, {}),
        follow("S&end message...", {}, m_service.test_message_out, {}),
        MenuEntry::make_separator(),
        follow("&View log", {}, m_service.view_log, {}),
    });

    gu::build_menu(top_menu(menuBar(), "&Help", "helpMenu"), {
        entry("&Contents...", "F1", "Help contents...", [this] { help(); }),
        MenuEntry::make_separator(),
        entry("&Visit Dovrel on the web", {}, "Visit the program's web page",
              [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebPage))); }),
        MenuEntry::make_separator(),
        entry("&About", {}, "Show information about the program", [this] { about(); }),
    });
}

void EditorWindow::build_toolbar() {
    using gu::ToolItem;
    const TableCommands& table = m_table.commands();
    auto command = [](const char* icon, const QString& balloon, const QString& tip, std::function<void()> run) {
        return ToolItem::make_command(gu::icon(QString::fromLatin1(icon)), balloon, std::move(run), tip, balloon);
    };
    auto follow = [](const char* icon, const QString& balloon, const QString& tip, gu::CommandAction* action) {
        return ToolItem::make_action(gu::icon(QString::fromLatin1(icon)), balloon, action, tip, balloon);
    };
    QList<ToolItem> items{
        command("filenew16", "Create new file", "Create a new (empty) file", [this] { m_files->new_file(); }),
        command("fileopen16", "Open file...", "Open existing file for editing", [this] { m_files->open_file(); }),
        follow("filesave16", "Save file", "Save the current file", m_save_command),
        ToolItem::make_separator(),
        follow("editcut16", "Cut selection", "Cut selection to the clipboard", table.cut),
        follow("editcopy16", "Copy selection", "Copy selection to the clipboard", table.copy),
        follow("editpaste16", "Paste clipboard", "Paste clipboard", table.paste),
        follow("editclear16", "Delete selection", "Delete selection", table.clear),
        ToolItem::make_separator(),
        follow("actundo16", "Undo", "Undo last editing operation", table.undo),
        follow("actredo16", "Redo", "Redo last undone operation", table.redo),
        follow("editmoveup16", "Move up", "Move selection up", table.move_up),
        follow("editmovedown16", "Move down", "Move selection down", table.move_down),
        ToolItem::make_separator(),
    };
    // One button per action type, placed after the edit buttons in the order action_type_entries
    // gives.
    for (const auto& type : action_type_entries()) {
        const std::string code(type.code);
        const QString name = q(type.display_name);
        items.push_back(ToolItem::make_command(action_icon(type.code), QStringLiteral("New action: ") + name,
                                               [this, code] { m_table.insert_action(code); },
                                               QStringLiteral("Add the new action: ") + name,
                                               QStringLiteral("New action: ") + name));
    }
    items.append({
        ToolItem::make_separator(),
        command("actrun16", "Run service", "Feed this file to the Service", [this] { call_service(m_service.run_service); }),
        follow("apptools16", "Fake incoming SMS", "Imitate incoming message to test your rules", m_service.test_message),
        follow("testsend16", "Send (real) outgoing SMS", "Send outgoing message to test your connectivity",
               m_service.test_message_out),
    });
    m_toolbar->set_toolspec(items);
}

void EditorWindow::build_keys() {
    auto key = [this](const QKeySequence& sequence, std::function<void()> run, Qt::ShortcutContext context) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, this, [run = std::move(run)] { run(); });
    };
    const auto window = Qt::WindowShortcut;
    // The letter counts in either case: with Shift (or Caps Lock) the same command runs.
    for (const char* modifiers : {"Ctrl+", "Ctrl+Shift+"}) {
        const QString m = QString::fromLatin1(modifiers);
        key(QKeySequence(m + "O"), [this] { m_files->open_file(); }, window);
        key(QKeySequence(m + "S"), [this] { m_files->save(); }, window);
        key(QKeySequence(m + "N"), [this] { m_files->new_file(); }, window);
        key(QKeySequence(m + "A"), [this] { m_table.select_all(); }, window);
    }
    // Ctrl+Shift+Z is redo, which is why Z is not in the loop above.
    key(QKeySequence(QStringLiteral("Ctrl+Z")), [this] { m_table.commands().undo->invoke(); }, window);
    key(QKeySequence(QStringLiteral("Ctrl+Shift+Z")), [this] { m_table.commands().redo->invoke(); }, window);
    key(QKeySequence(Qt::Key_F9), [this] { call_service(m_service.run_service); }, window);
    key(QKeySequence(Qt::Key_F8), [this] { call_service(m_service.stop_service); }, window);
    // F1 works in every window of the editor, dialogs included: modal ones through the filter.
    key(QKeySequence(Qt::Key_F1), [this] { help(); }, Qt::ApplicationShortcut);
    // The filter is owned by this window but watches the whole application, and it passes the
    // focused widget it finds to help.
    qApp->installEventFilter(new HelpKeyFilter([this](QWidget* focused) { help(focused); }, this));
}

void EditorWindow::show_context_menu(const QPoint& global_position) {
    using gu::MenuEntry;
    const TableCommands& table = m_table.commands();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("tableContextMenu"));
    const QList<QAction*> made = gu::build_menu(&menu, {
        MenuEntry::make_action("&Edit Item...", table.current),
        MenuEntry::make_separator(),
        MenuEntry::make_submenu("&New action", {MenuEntry::make_dynamic("types", [this] { return new_action_entries(); })}),
        MenuEntry::make_separator(),
        follow("&Cut", "Ctrl+X", table.cut, "Cut selection into the clipboard"),
        follow("Cop&y", "Ctrl+C", table.copy, "Copy selection into the clipboard"),
        follow("&Paste", "Ctrl+V", table.paste, "Paste clipboard"),
        MenuEntry::make_separator(),
        follow("&Delete", "Del", table.clear, "Delete selected actions"),
    });
    // Edit Item is the default entry (bold) and needs an active row.
    QAction* edit_item = made.front();
    // active_position is negative when no row is active, and then Edit Item is greyed out.
    edit_item->setEnabled(m_table.active_position() >= 0);
    QFont bold = menu.font();
    bold.setBold(true);
    edit_item->setFont(bold);
    // exec blocks until the menu closes; the menu lives on the stack and goes away when this call
    // ends.
    menu.exec(global_position);
}

void EditorWindow::help() { help(QApplication::focusWidget()); }

void EditorWindow::help(const QWidget* focused) {
    // An open popup (a combo box's list) holds the input: F1 does nothing then.
    if (QApplication::activePopupWidget()) return;
    // The topic comes from the focused widget, which is null when nothing in the application has
    // focus.
    m_show_help(help_topic_for(focused));
}

void EditorWindow::about() {
    AboutBox box(this);
    gu::two_center(&box, this);
    box.exec();
}

bool EditorWindow::exit_editor() {
    // m_ended makes exit run once: after quit, a later close is accepted at once without asking
    // again.
    if (m_ended) return true;
    // A refused or cancelled save question keeps the editor open and returns false.
    if (!m_files->ask_to_save()) return false;
    m_ended = true;
    hide();
    QApplication::quit();
    return true;
}

void EditorWindow::open_from_outside(const std::string& file) { m_hand_over->deliver(file); }

void EditorWindow::open_handed_over(const std::string& file) {
    // The window is un-minimised and shown before the open, which may ask to save first, so any
    // question appears over a visible window; raise and focus come last.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    m_files->open_file(file);
    raise();
    activateWindow();
    m_view->setFocus();
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    // The window's close button goes through the same exit path, and a refused save ignores the
    // event, which keeps the window open.
    if (m_ended || exit_editor()) {
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace dovrel::editor
