/*
 * Attaches a popup of insertable text to line edits, text fields and editable combo boxes, and
 * inserts the chosen entry at the field's cursor. enable records each field's text widget with its
 * parts and installs this object as an event filter on it, and on a scroll area's viewport too.
 * eventFilter maps the watched object back to its field through field_of and calls post, which
 * rebuilds the menu with build and runs it modally. m_menu owns the menu and replaces it on each
 * build, so a pointer returned by build is valid only until the next build.
 */
#include "editor/actions/insertion_menu.h"

#include "widgets/combo_box.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>

namespace dovrel::editor {

namespace {

// The text widget behind a field (an editable combo box types into its line edit).
QWidget* text_widget(QWidget* field) {
    // Only an editable box is redirected to its entry; a list-only box stays the field itself.
    if (auto* combo = qobject_cast<gu::ComboBox*>(field); combo && combo->editable()) return combo->entry();
    return field;
}

} // namespace

InsertionMenu::InsertionMenu(QObject* parent) : QObject(parent) {}
InsertionMenu::~InsertionMenu() = default;

const std::vector<QString>& InsertionMenu::expression_templates() {
    static const std::vector<QString> list{
        "( <expr> == <expr> )", "( <expr> != <expr> )", "( <cond> && <cond> )", "( <cond> || <cond> )",
        "[string match <pattern> <string> ]", "[regexp <expression> <string> ]", "",
        "( <expr> > <expr> )",  "( <expr> >= <expr> )", "( <expr> < <expr> )",  "( <expr> <= <expr> )",
        "[string length <string> ]"};
    return list;
}

const std::vector<QString>& InsertionMenu::arithmetic_templates() {
    static const std::vector<QString> list{"<number>",          "<expr> + <expr>",           "<expr> - <expr>",
                                           "( <expr> * <expr> )", "( <expr> / <expr> )",     "\"literal string\"",
                                           "[string length <string> ]", "",                   "0",
                                           "1"};
    return list;
}

void InsertionMenu::enable(QWidget* field, int parts) {
    QWidget* text = text_widget(field);
    // The text widget is stored, not the field passed in, so build and field_of compare against
    // the entry of an editable combo box. If a field is enabled twice, build uses the parts of the
    // later entry.
    m_fields.emplace_back(text, parts);
    // The field's own context menu gives way to this one; mouse events still arrive.
    text->setContextMenuPolicy(Qt::PreventContextMenu);
    text->installEventFilter(this);
    // A QPlainTextEdit receives its mouse events on its viewport, so the viewport is watched as
    // well.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(text)) {
        area->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
        area->viewport()->installEventFilter(this);
    }
}

QWidget* InsertionMenu::field_of(QObject* watched) const {
    for (const auto& [field, parts] : m_fields) {
        // A field destroyed after enable leaves a null QPointer here; it is skipped, never
        // removed.
        if (!field) continue;
        if (watched == field) return field;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(field.data()); area && watched == area->viewport()) return field;
    }
    return nullptr;
}

bool InsertionMenu::eventFilter(QObject* watched, QEvent* event) {
    // Everything else passes on to the field, including right-button presses.
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::KeyPress) return false;
    QWidget* field = field_of(watched);
    if (!field) return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons pass through unchanged, so left clicks still place the cursor and select
        // text.
        if (mouse->button() != Qt::RightButton) return false;
        QPoint local = mouse->position().toPoint();
        if (auto* line = qobject_cast<QLineEdit*>(field)) {
            // The cursor moves to the click point first, so the entry lands where the user
            // right-clicked.
            line->setCursorPosition(line->cursorPositionAt(local));
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(field)) {
            text->setTextCursor(text->cursorForPosition(local));
            text->ensureCursorVisible();
        }
        post(field, mouse->globalPosition().toPoint());
        return true;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Modifiers must match exactly, so Ctrl+Shift+F10 and Shift+Menu are passed on.
    bool menu_key = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
    bool shift_f10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
    if (!menu_key && !shift_f10) return false;
    post(field, keyboard_position(field));
    return true;
}

QPoint InsertionMenu::keyboard_position(QWidget* field) {
    QRect cursor;
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        // QLineEdit keeps its cursor rectangle to itself; measure the text before the cursor.
        QString before = line->displayText().left(line->cursorPosition());
        QRect contents = line->contentsRect();
        // Example: contents starting at x 2, a left margin of 0 and 40 pixels of text before the
        // cursor give x = 2 + 0 + 2 + 40 = 44.
        int x = contents.left() + line->textMargins().left() + 2 + line->fontMetrics().horizontalAdvance(before);
        cursor = QRect(x, contents.top(), 1, contents.height());
        return line->mapToGlobal(cursor.bottomRight() + QPoint(5, 5));
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(field)) {
        cursor = text->cursorRect();
        return text->viewport()->mapToGlobal(cursor.bottomRight() + QPoint(5, 5));
    }
    // Any other widget, such as a list-only combo box, gets the menu near its top-left corner.
    return field->mapToGlobal(QPoint(5, 5));
}

void InsertionMenu::insert_text(QWidget* field, const QString& text) {
    field = text_widget(field);
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->insert(text); // replaces the selection
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) edit->insertPlainText(text);
}

QMenu* InsertionMenu::build(QWidget* field) {
    field = text_widget(field);
    // A field not found in m_fields falls back to the variables part only.
    int parts = vars;
    for (const auto& [f, p] : m_fields) {
        if (f == field) parts = p;
    }
    // Assigning the new menu deletes the previous one; the menu has no parent, so m_menu alone
    // owns it.
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName("insertionMenu");
    auto add_entry = [field](QMenu* menu, const QString& label, const QString& inserted) {
        if (label.isEmpty()) {
            menu->addSeparator();
            return;
        }
        // "&" in a name or template has no mnemonic meaning here.
        QString shown = label;
        shown.replace('&', "&&");
        QAction* action = menu->addAction(shown);
        // The field is the connection's context, so an entry does nothing once the field is gone.
        QObject::connect(action, &QAction::triggered, field, [field, inserted] { insert_text(field, inserted); });
    };
    bool cascade = false;
    // Both cascades carry the same title and only their object names tell them apart; expressions
    // come before arithmetic.
    for (auto [part, list] : {std::pair{int(expr), &expression_templates()}, std::pair{int(arith), &arithmetic_templates()}}) {
        if (!(parts & part)) continue;
        QMenu* sub = m_menu->addMenu(tr("Expression"));
        sub->setObjectName(part == expr ? "expressionMenu" : "arithmeticMenu");
        for (const QString& label : *list) add_entry(sub, label, label);
        cascade = true;
    }
    if (parts & vars) {
        // The separator appears only when at least one cascade comes before the variables, even if
        // the variable list is empty.
        if (cascade) m_menu->addSeparator();
        for (const auto& name : m_variables) {
            QString shown = QString::fromStdString(name);
            // The variable Sender is labelled Sender and inserted as [%Sender%].
            add_entry(m_menu.get(), shown, "[%" + shown + "%]");
        }
    }
    return m_menu.get();
}

void InsertionMenu::post(QWidget* field, const QPoint& global_pos) {
    QMenu* menu = build(field);
    // The field takes focus before exec, which blocks until the menu closes; by then any chosen
    // entry is already inserted.
    field->setFocus(Qt::PopupFocusReason);
    field->unsetCursor();
    menu->exec(global_pos);
}

} // namespace dovrel::editor
