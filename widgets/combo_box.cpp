/*
 * Builds a combo box from a line entry and a label sharing one grid cell, an arrow button, and a
 * popup frame holding a list. set_editable shows one of the first two and makes it the focus
 * proxy. The box filters the entry, the display, the list, its viewport and the popup, and handles
 * keys, wheel, clicks, hides and focus changes in eventFilter and handle_key. set_text and
 * set_value keep m_text (shown) and m_value (linked, emitted on change) apart through ComboMapping
 * and select the matching row. m_open records whether the popup is up and is kept in step with its
 * visibility, including when Qt hides it.
 */
#include "widgets/combo_box.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace gu {

namespace {
// Ctrl and Alt combinations are excluded so that shortcuts and hotkeys are not taken as type-ahead
// letters.
bool is_printable(const QKeyEvent* key) {
    const QString text = key->text();
    return !text.isEmpty() && text[0].isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}
} // namespace

ComboBox::ComboBox(QWidget* parent, bool editable)
    : QFrame(parent),
      m_entry(new QLineEdit(this)),
      m_display(new QLabel(this)),
      m_arrow(new QToolButton(this)),
      m_dropdown(new QFrame(this, Qt::Popup | Qt::FramelessWindowHint)),
      m_list(new QListWidget(m_dropdown)) {
    setObjectName(QStringLiteral("combobox"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    // A label's Alt letter focuses its buddy only when the buddy takes focus; the box hands it on to
    // its entry or display (its focus proxy), and Tab goes past the box to them.
    setFocusPolicy(Qt::StrongFocus);

    m_entry->setObjectName(QStringLiteral("entry"));
    m_entry->setFrame(false);
    m_display->setObjectName(QStringLiteral("listb"));
    m_display->setFocusPolicy(Qt::StrongFocus);
    m_display->setAutoFillBackground(true);
    m_display->setTextFormat(Qt::PlainText);
    m_display->setMinimumHeight(m_entry->sizeHint().height());
    m_arrow->setObjectName(QStringLiteral("arrow"));
    m_arrow->setArrowType(Qt::DownArrow);
    m_arrow->setFocusPolicy(Qt::NoFocus);
    m_arrow->setMinimumWidth(16);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(m_entry, 0, 0);
    // Entry and display share cell (0,0); set_editable keeps exactly one of them visible.
    grid->addWidget(m_display, 0, 0);
    grid->addWidget(m_arrow, 0, 1);
    grid->setColumnStretch(0, 1);

    m_dropdown->setObjectName(QStringLiteral("cdd"));
    m_dropdown->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_dropdown->setLineWidth(1);
    auto* drop_layout = new QVBoxLayout(m_dropdown);
    drop_layout->setContentsMargins(1, 1, 1, 1);
    drop_layout->addWidget(m_list);
    m_list->setObjectName(QStringLiteral("lst"));
    m_list->setFrameStyle(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(true);
    m_list->setMinimumSize(0, 0);

    // Acts on the button's press, not its release, so the list opens as the mouse goes down.
    connect(m_arrow, &QToolButton::pressed, this, &ComboBox::toggle_list);
    // The row under the pointer follows the pointer, only while the list is open (a scrolled view
    // reports the row under a pointer that may be anywhere).
    connect(m_list, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
        if (m_open && m_dropdown->underMouse()) select_only(m_list->row(item));
    });
    // The viewport is filtered because mouse releases over rows arrive there, not at the list.
    for (QObject* o : {static_cast<QObject*>(m_entry), static_cast<QObject*>(m_display),
                       static_cast<QObject*>(m_list), static_cast<QObject*>(m_list->viewport()),
                       static_cast<QObject*>(m_dropdown)}) {
        o->installEventFilter(this);
    }
    set_editable(editable);
}

void ComboBox::set_editable(bool editable) {
    m_editable = editable;
    m_entry->setVisible(editable);
    m_display->setVisible(!editable);
    setFocusProxy(editable ? static_cast<QWidget*>(m_entry) : m_display);
    update_display_look();
}

void ComboBox::set_width_chars(int chars) {
    m_width_chars = std::max(chars, 1);
    updateGeometry();
}

QSize ComboBox::sizeHint() const {
    // The shown text's width plus the line edit's own side margins (2 each), the arrow and the frame.
    const int text = m_entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * m_width_chars + 4;
    const int arrow = std::max(m_arrow->sizeHint().width(), m_arrow->minimumWidth());
    return {text + arrow + 2 * frameWidth(), QFrame::sizeHint().height()};
}

void ComboBox::set_text(const QString& text) {
    show_text(text);
    // With the pair ("fr","French"), set_text("French") stores "fr" and selects its row.
    // set_text("Other") stores "Other" and, since a mapping exists, leaves the selection as it
    // was.
    const auto identifier = m_mapping.identifier_of(text);
    store_value(identifier.value_or(text));
    if (identifier) select_only(*m_mapping.row_of(*identifier));
    else select_shown_row();
}

void ComboBox::set_value(const QString& value) {
    store_value(value);
    if (const auto name = m_mapping.name_of(value)) {
        show_text(*name);
        select_only(*m_mapping.row_of(value));
    } else {
        show_text(value);
        select_shown_row();
    }
}

void ComboBox::set_mapping(const QList<QPair<QString, QString>>& pairs) {
    m_mapping = ComboMapping(pairs);
    set_items(m_mapping.names());
}

void ComboBox::set_items(const QStringList& rows) {
    m_list->clear();
    m_list->addItems(rows);
    select_shown_row();
}

QStringList ComboBox::items() const {
    QStringList rows;
    for (int i = 0; i < m_list->count(); ++i) rows << m_list->item(i)->text();
    return rows;
}

void ComboBox::show_text(const QString& text) {
    m_text = text;
    m_display->setText(text);
    m_entry->setText(text);
    m_entry->selectAll();  // all of it selected, the cursor at its end
}

void ComboBox::store_value(const QString& value) {
    // An unchanged value emits nothing, so setting the same text twice signals once.
    if (value == m_value) return;
    m_value = value;
    Q_EMIT value_changed(m_value);
}

void ComboBox::select_only(int row) {
    // Out-of-range rows, including -1 from an empty list, are ignored.
    if (row < 0 || row >= m_list->count()) return;
    m_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    m_list->scrollToItem(m_list->item(row));
}

void ComboBox::select_shown_row() {
    // A plain list loaded with a stored value steps and types ahead from that value's row. With a
    // mapping only identifiers pick a row; any other value leaves the selection alone.
    if (!m_mapping.empty()) return;
    const QStringList rows = items();
    // Rows "a","b","c" with m_text "b" select row 1; a text not among the rows leaves the
    // selection alone.
    if (const auto row = rows.indexOf(m_text); row >= 0) select_only(static_cast<int>(row));
}

void ComboBox::take_active_row() {
    const int row = m_list->currentRow();
    // With no valid active row the box is set to an empty text.
    set_text(row >= 0 && row < m_list->count() ? m_list->item(row)->text() : QString());
}

void ComboBox::step(int delta) {
    const auto row = step_row(m_list->count(), m_list->currentRow(), delta);
    if (!row) {
        // An empty list: an editable box keeps what was typed; a list-only box shows nothing.
        if (!m_editable) set_text(QString());
        return;
    }
    select_only(*row);
    take_active_row();
}

void ComboBox::type_ahead(QChar typed) {
    const auto row = type_ahead_row(items(), m_list->currentRow(), typed);
    if (!row) return;
    select_only(*row);
    take_active_row();
}

void ComboBox::open_list() {
    if (m_open || !isEnabled()) return;
    // The popup shows at most m_max_height rows and scrolls past that. With 20 items, the limit 16
    // and 18-pixel rows, it is 16*18+4 = 292 pixels high with the scrollbar on. The 4 is the
    // popup's 1-pixel frame plus its 1-pixel margin on top and bottom.
    const int rows = std::min(m_list->count(), m_max_height);
    const int row_height = m_list->count() > 0 ? m_list->sizeHintForRow(0) : fontMetrics().height();
    m_list->setVerticalScrollBarPolicy(m_list->count() > m_max_height ? Qt::ScrollBarAlwaysOn
                                                                        : Qt::ScrollBarAlwaysOff);
    const int height = rows * row_height + 2 * 2;
    const QPoint top_left = mapToGlobal(QPoint(0, 0));
    // One pixel below the box and exactly as wide as it.
    QRect place(top_left.x(), top_left.y() + this->height() + 1, width(), height);
    if (const QScreen* s = screen(); s && place.bottom() > s->geometry().bottom()) {
        place.moveBottom(top_left.y() - 1);  // its bottom touches the box's top edge
    }
    m_dropdown->setFixedSize(place.size());
    m_dropdown->setGeometry(place);
    m_open = true;
    m_dropdown->show();
    m_dropdown->raise();
    if (m_list->currentRow() >= 0) m_list->scrollToItem(m_list->currentItem());
    // Focus moves into the list so that keys reach it (in_dropdown in handle_key). The reason is
    // PopupFocusReason, which the entry's FocusOut check lets through without closing.
    m_list->setFocus(Qt::PopupFocusReason);
}

void ComboBox::close_list() {
    if (!m_open) return;
    // m_open is cleared before hiding so that the Hide filter does not move the focus a second
    // time.
    m_open = false;
    m_dropdown->hide();
    (m_editable ? static_cast<QWidget*>(m_entry) : m_display)->setFocus(Qt::PopupFocusReason);
}

void ComboBox::toggle_list() {
    if (!isEnabled()) return;
    if (m_open) {
        close_list();
    } else {
        open_list();
    }
}

bool ComboBox::handle_key(QObject* watched, QKeyEvent* key) {
    const int k = key->key();
    // While open, Escape, Return and Up/Down are handled whichever watched widget gets them; other
    // keys only when they come from the list or popup.
    const bool in_dropdown = watched == m_list || watched == m_dropdown;
    if (m_open) {
        if (k == Qt::Key_Escape) {
            close_list();
            return true;
        }
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            take_active_row();
            close_list();
            return true;
        }
        if (k == Qt::Key_Up || k == Qt::Key_Down) {
            const int delta = k == Qt::Key_Up ? -1 : 1;
            // Editable boxes take the new row as the value at once. List-only boxes only move the
            // selection, and the value follows on Return or a click.
            if (m_editable) {
                step(delta);  // as in the entry: the row is taken at once
            } else if (const auto row = step_row(m_list->count(), m_list->currentRow(), delta)) {
                select_only(*row);
            }
            return true;
        }
        if (!in_dropdown) return false;
        if (m_editable) {
            // Typing goes on into the entry while its list is open.
            QCoreApplication::sendEvent(m_entry, key);
            return true;
        }
        if (is_printable(key)) {
            type_ahead(key->text()[0]);
            return true;
        }
        return false;
    }
    // Alt+F4 is left alone so it can still reach the window.
    if (k == Qt::Key_F4 && !(key->modifiers() & Qt::AltModifier)) {
        open_list();
        return true;
    }
    if ((k == Qt::Key_Up || k == Qt::Key_Down) && !(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
        step(k == Qt::Key_Up ? -1 : 1);
        return true;
    }
    if (watched == m_display && is_printable(key)) {
        type_ahead(key->text()[0]);
        return true;
    }
    return false;  // Escape and Return go on to the dialog
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        return handle_key(watched, static_cast<QKeyEvent*>(event));
    case QEvent::Wheel:
        if (watched == m_entry || watched == m_display) {
            // The wheel scrolls the list, 4 rows a notch; it never changes the value.
            const auto* wheel = static_cast<QWheelEvent*>(event);
            // A notch is 120 units, and partial deltas truncate to 0, so small touchpad steps do
            // nothing. One notch up (+120) lowers the scrollbar value by 4.
            const int notches = wheel->angleDelta().y() / 120;
            m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->value() - 4 * notches);
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if (watched == m_display && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            toggle_list();
            return true;
        }
        if (watched == m_dropdown) {
            // A press outside the list closes it; on the box itself it must not open it again.
            const auto* press = static_cast<QMouseEvent*>(event);
            if (rect().contains(mapFromGlobal(press->globalPosition().toPoint()))) {
                // Qt replays the press that closes a popup to the widget under the pointer. On the
                // box that replay would reopen the list at once, so it is switched off for this
                // press.
                m_dropdown->setAttribute(Qt::WA_NoMouseReplay);
            }
        }
        break;
    case QEvent::MouseButtonRelease:
        // A release over a row takes it and closes the list; a release over empty space does
        // nothing here.
        if (watched == m_list->viewport() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (QListWidgetItem* item = m_list->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                select_only(m_list->row(item));
                take_active_row();
                close_list();
                return true;
            }
        }
        break;
    case QEvent::Hide:
        // m_open still being true here means close_list did not run, so Qt hid the popup itself.
        if (watched == m_dropdown && m_open) {
            // Closed by Qt (a press outside it): the state and the focus follow.
            m_open = false;
            (m_editable ? static_cast<QWidget*>(m_entry) : m_display)->setFocus(Qt::PopupFocusReason);
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == m_display) update_display_look();
        // Opening the list moves focus out of the entry with PopupFocusReason, which must not
        // close it; any other focus loss does.
        if (watched == m_entry && event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            close_list();
        }
        break;
    default:
        break;
    }
    // Every event also goes on to the normal QFrame filtering, so it is not swallowed by default.
    return QFrame::eventFilter(watched, event);
}

void ComboBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A box that becomes disabled closes its open list; its display also loses the focused
        // look.
        if (!isEnabled()) close_list();
        update_display_look();
    }
    QFrame::changeEvent(event);
}

void ComboBox::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    if (m_editable) {
        // The focus is handed on with the same reason, and the whole entry text is selected so
        // that typing replaces it.
        m_entry->setFocus(event->reason());
        m_entry->selectAll();
    } else {
        m_display->setFocus(event->reason());
    }
}

void ComboBox::update_display_look() {
    // The display of a list-only box looks selected while it has the focus.
    QPalette p = m_display->palette();
    // The highlight needs both focus and an enabled box.
    const bool highlighted = m_display->hasFocus() && isEnabled();
    p.setColor(QPalette::Window, highlighted ? QColor("darkblue") : QColor(Qt::white));
    p.setColor(QPalette::WindowText, highlighted ? QColor(Qt::white) : QColor(Qt::black));
    m_display->setPalette(p);
    // The entry's colours are reset to the same fixed values on every call.
    QPalette e = m_entry->palette();
    e.setColor(QPalette::Base, Qt::white);
    e.setColor(QPalette::Highlight, QColor("darkblue"));
    e.setColor(QPalette::HighlightedText, Qt::white);
    m_entry->setPalette(e);
}

} // namespace gu
