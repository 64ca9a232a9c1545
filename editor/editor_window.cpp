#include "editor/editor_window.h"

#include "editor/about_box.h"
#include "editor/command_entry.h"
#include "editor/editor_icons.h"
#include "editor/desktop_wiring.h"
#include "editor/help_key_filter.h"
#include "editor/help_request.h"
#include "editor/rule_table_view.h"
#include "rules/action_types.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QFileInfo>
#include <QFrame>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace dovrel::editor {

namespace {

// The program's web page (Help menu).
constexpr const char* kWebPage = "https://dovrel.example.org/";

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QAction* disabled_command(QObject* owner, const char* name) {
    auto* command = new QAction(owner);
    command->setObjectName(QString::fromLatin1(name));
    command->setEnabled(false);
    return command;
}

} // namespace

EditorWindow::EditorWindow(std::unique_ptr<EditorPrompts> prompts, QWidget* parent)
    : QMainWindow(parent), m_prompts(prompts ? std::move(prompts) : std::make_unique<QtEditorPrompts>(this)) {
    setObjectName(QStringLiteral("editorWindow"));
    m_files = std::make_unique<FileCommands>(m_table, *m_prompts, m_recent, this);
    m_table.set_dialog_parent(this);
    m_show_help = &open_help;

    m_save_command = new QAction(this);
    m_save_command->setObjectName(QStringLiteral("action.File.save"));
    connect(m_save_command, &QAction::triggered, this, [this] { m_files->save(); });
    m_service.test_message = disabled_command(this, "action.TestMessage");
    m_service.test_message_out = disabled_command(this, "action.TestMessageOut");
    m_service.view_log = disabled_command(this, "action.ViewLog");
    m_service.load_that_file = disabled_command(this, "action.LoadThatFile");

    auto* central = new QWidget(this);
    m_layout = new QVBoxLayout(central);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    auto* frame = new QFrame(central);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    frame->setLineWidth(2);
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    m_view = new RuleTableView(&m_table, frame);
    frame_layout->addWidget(m_view);
    frame->setMinimumHeight(50);
    m_layout->addWidget(frame, 1);
    setCentralWidget(central);
    connect(m_view, &RuleTableView::context_menu_wanted, this, &EditorWindow::show_context_menu);

    build_menus();
    build_toolbar();
    build_keys();
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    statusBar()->setSizeGripEnabled(true);
    statusBar()->showMessage(QStringLiteral("Press F1 for help"));

    connect(m_files.get(), &FileCommands::state_changed, this, &EditorWindow::renew_title);
    renew_title();
    setMinimumWidth(40);
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::set_service_panel(QWidget* panel) {
    if (m_panel) m_panel->deleteLater();
    m_panel = panel;
    if (panel) m_layout->insertWidget(1, panel, 0);
}

void EditorWindow::renew_title() {
    setWindowTitle(escaped_title(m_files->title()));
    m_save_command->setEnabled(m_files->unsaved());
}

void EditorWindow::call_service(const std::function<void()>& command) {
    if (command) return command();
    statusBar()->showMessage(QStringLiteral("The service panel is not available"));
}

void EditorWindow::build_menus() {
    auto add = [](QMenu* menu, QAction* entry) { menu->addAction(entry); return entry; };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    add(file, make_entry(this, "&New\tCtrl+N", "Create new (empty) file", [this] { m_files->new_file(); }));
    file->addSeparator();
    add(file, make_entry(this, "&Open...\tCtrl+O", "Open a file for editing", [this] { m_files->open_file(); }));
    add(file, make_entry(this, "&Save\tCtrl+S", "Save current file", [this] { m_files->save(); }));
    add(file, make_entry(this, "Save &As...", "Save under the different name...", [this] { m_files->save(true); }));
    file->addSeparator();
    QAction* exit_entry = make_entry(this, "E&xit\tAlt+F4", "Quit the application", [this] { exit_editor(); });
    file->addAction(exit_entry);
    // The recent files stand between the last separator and Exit, rebuilt each time the menu opens.
    connect(file, &QMenu::aboutToShow, this, [this, file, exit_entry] {
        for (QAction* action : file->actions()) {
            if (action->property("recentEntry").toBool()) {
                file->removeAction(action);
                action->deleteLater();
            }
        }
        int number = 1;
        QList<QAction*> entries;
        for (const std::string& path : m_recent.entries()) {
            const QString name = QFileInfo(QString::fromStdString(path)).fileName();
            QAction* entry = make_entry(this, QStringLiteral("&%1 %2").arg(number++).arg(name),
                                        QStringLiteral("Open file: ") + QString::fromStdString(path),
                                        [this, path] { m_files->open_file(path); });
            entries.push_back(entry);
        }
        if (!entries.isEmpty()) {
            auto* separator = new QAction(this);
            separator->setSeparator(true);
            entries.push_back(separator);
        }
        for (QAction* entry : entries) {
            entry->setProperty("recentEntry", true);
            file->insertAction(exit_entry, entry);
        }
    });

    const TableCommands& table = m_table.commands();
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    add(edit, follow_command(this, table.cut, "&Cut\tCtrl+X", "Cut selection into the clipboard"));
    add(edit, follow_command(this, table.copy, "Cop&y\tCtrl+C", "Copy selection into the clipboard"));
    add(edit, follow_command(this, table.paste, "&Paste\tCtrl+V", "Paste clipboard"));
    add(edit, follow_command(this, table.clear, "&Delete\tDel", "Delete selected items"));
    edit->addSeparator();
    add(edit, follow_command(this, table.undo, "&Undo\tCtrl+Z", "Undo last editing operation"));
    add(edit, follow_command(this, table.redo, "&Redo\tShift+Ctrl+Z", "Redo last undone operation"));
    edit->addSeparator();
    add(edit, follow_command(this, table.select_all, "&Select All\tCtrl+A", "Select all items"));
    edit->addSeparator();
    QMenu* new_action = edit->addMenu(QStringLiteral("&New action"));
    connect(new_action, &QMenu::aboutToShow, this, [this, new_action] { fill_new_action_menu(new_action); });

    QMenu* service = menuBar()->addMenu(QStringLiteral("&Service"));
    service->setObjectName(QStringLiteral("serviceMenu"));
    add(service, make_entry(this, "&Run service\tF9", "Run the service which will process messages",
                            [this] { call_service(m_service.run_service); }));
    add(service, make_entry(this, "&Stop service\tF8", "Stop the service",
                            [this] { call_service(m_service.stop_service); }));
    service->addSeparator();
    add(service, make_entry(this, "&Settings", "Configure the service", [this] { call_service(m_service.port_settings); }));
    service->addSeparator();
    add(service, follow_command(this, m_service.test_message, "&Fake incoming message...", ""));
    add(service, follow_command(this, m_service.test_message_out, "S&end message...", ""));
    service->addSeparator();
    add(service, follow_command(this, m_service.view_log, "&View log", ""));

    QMenu* help_menu = menuBar()->addMenu(QStringLiteral("&Help"));
    help_menu->setObjectName(QStringLiteral("helpMenu"));
    add(help_menu, make_entry(this, "&Contents...\tF1", "Help contents...", [this] { help(); }));
    help_menu->addSeparator();
    add(help_menu, make_entry(this, "&Visit Dovrel on the web", "Visit the program's web page",
                              [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebPage))); }));
    help_menu->addSeparator();
    add(help_menu, make_entry(this, "&About", "Show information about the program", [this] { about(); }));
}

void EditorWindow::fill_new_action_menu(QMenu* menu) {
    menu->clear();
    for (const auto& type : rules::action_types()) {
        const std::string code(type.code);
        QAction* entry = make_entry(menu, q(type.display_name), QStringLiteral("New action: ") + q(type.display_name),
                                    [this, code] { m_table.insert_action(code); });
        entry->setIcon(action_type_icon(type.code));
        menu->addAction(entry);
    }
}

void EditorWindow::build_toolbar() {
    QToolBar* bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
    auto button = [bar](QAction* entry, const char* icon, const QString& balloon) {
        entry->setIcon(tool_icon(icon));
        entry->setToolTip(balloon);
        bar->addAction(entry);
    };
    const TableCommands& table = m_table.commands();
    button(make_entry(this, {}, "Create a new (empty) file", [this] { m_files->new_file(); }), "filenew16", "Create new file");
    button(make_entry(this, {}, "Open existing file for editing", [this] { m_files->open_file(); }), "fileopen16", "Open file...");
    button(follow_command(this, m_save_command, {}, "Save the current file"), "filesave16", "Save file");
    bar->addSeparator();
    button(follow_command(this, table.cut, {}, "Cut selection to the clipboard"), "editcut16", "Cut selection");
    button(follow_command(this, table.copy, {}, "Copy selection to the clipboard"), "editcopy16", "Copy selection");
    button(follow_command(this, table.paste, {}, "Paste clipboard"), "editpaste16", "Paste clipboard");
    button(follow_command(this, table.clear, {}, "Delete selection"), "editclear16", "Delete selection");
    bar->addSeparator();
    button(follow_command(this, table.undo, {}, "Undo last editing operation"), "actundo16", "Undo");
    button(follow_command(this, table.redo, {}, "Redo last undone operation"), "actredo16", "Redo");
    button(follow_command(this, table.move_up, {}, "Move selection up"), "editmoveup16", "Move up");
    button(follow_command(this, table.move_down, {}, "Move selection down"), "editmovedown16", "Move down");
    bar->addSeparator();
    for (const auto& type : rules::action_types()) {
        const std::string code(type.code);
        QAction* entry = make_entry(this, {}, QStringLiteral("Add the new action: ") + q(type.display_name),
                                    [this, code] { m_table.insert_action(code); });
        entry->setIcon(action_type_icon(type.code));
        entry->setToolTip(QStringLiteral("New action: ") + q(type.display_name));
        bar->addAction(entry);
    }
    bar->addSeparator();
    button(make_entry(this, {}, "Feed this file to the Service", [this] { call_service(m_service.run_service); }),
           "actrun16", "Run service");
    button(follow_command(this, m_service.test_message, {}, "Imitate incoming message to test your rules"),
           "apptools16", "Fake incoming SMS");
    button(follow_command(this, m_service.test_message_out, {}, "Send outgoing message to test your connectivity"),
           "testsend16", "Send (real) outgoing SMS");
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
    key(QKeySequence(QStringLiteral("Ctrl+Z")), [this] { m_table.commands().undo->trigger(); }, window);
    key(QKeySequence(QStringLiteral("Ctrl+Shift+Z")), [this] { m_table.commands().redo->trigger(); }, window);
    key(QKeySequence(Qt::Key_F9), [this] { call_service(m_service.run_service); }, window);
    key(QKeySequence(Qt::Key_F8), [this] { call_service(m_service.stop_service); }, window);
    // F1 works in every window of the editor, dialogs included: modal ones through the filter.
    key(QKeySequence(Qt::Key_F1), [this] { help(); }, Qt::ApplicationShortcut);
    qApp->installEventFilter(new HelpKeyFilter([this](QWidget* focused) { help(focused); }, this));
}

void EditorWindow::show_context_menu(const QPoint& global_position) {
    const TableCommands& table = m_table.commands();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("tableContextMenu"));
    QAction* edit_item = follow_command(&menu, table.current, "&Edit Item...", "");
    edit_item->setEnabled(m_table.active_position() >= 0);
    QFont bold = menu.font();
    bold.setBold(true);
    edit_item->setFont(bold);
    menu.addAction(edit_item);
    menu.addSeparator();
    QMenu* new_action = menu.addMenu(QStringLiteral("&New action"));
    fill_new_action_menu(new_action);
    menu.addSeparator();
    menu.addAction(follow_command(&menu, table.cut, "&Cut\tCtrl+X", "Cut selection into the clipboard"));
    menu.addAction(follow_command(&menu, table.copy, "Cop&y\tCtrl+C", "Copy selection into the clipboard"));
    menu.addAction(follow_command(&menu, table.paste, "&Paste\tCtrl+V", "Paste clipboard"));
    menu.addSeparator();
    menu.addAction(follow_command(&menu, table.clear, "&Delete\tDel", "Delete selected actions"));
    menu.exec(global_position);
}

void EditorWindow::help() { help(QApplication::focusWidget()); }

void EditorWindow::help(const QWidget* focused) {
    // An open popup (a combo box's list) holds the input: F1 does nothing then.
    if (QApplication::activePopupWidget()) return;
    m_show_help(help_topic_for(focused));
}

void EditorWindow::about() {
    AboutBox box(this);
    box.exec();
}

bool EditorWindow::exit_editor() {
    if (m_ended) return true;
    if (!m_files->ask_to_save()) return false;
    m_ended = true;
    hide();
    QApplication::quit();
    return true;
}

void EditorWindow::open_from_outside(const std::string& file) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    m_files->open_file(file);
    raise();
    activateWindow();
    m_view->setFocus();
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    if (m_ended || exit_editor()) {
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace dovrel::editor
