/*
 * A modal dialog that edits one port's settings page by page. The built-in line-parameters page
 * always comes first and added pages follow in key order; they are listed as links in a frame to
 * the left of a stacked page area. open_for loads every page from the port's key in the hive of
 * its run type, with secret fields unprotected, and shows the dialog near an anchor. save collects
 * all the pages, protects their secret fields, writes everything in one call and emits saved. save
 * uses the run type and port that open_for stored.
 */
#include "panel/port_settings_dialog.h"

#include "runtime/settings_table.h"
#include "widgets/alt_key_handler.h"
#include "widgets/combo_box.h"
#include "widgets/message_box.h"
#include "widgets/screen_fit.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace dovrel::panel {

namespace {

// Lower-cases ASCII letters only, so keys compare case-blind ("Soap" and "soap" are one page);
// other bytes stay as they are.
std::string lower_key(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}


} // namespace

struct PortSettingsDialog::Entry {
    std::unique_ptr<SettingsPage> owned;  // empty for the built-in page, which the dialog's widget tree owns
    // Points at the owned page or at the built-in one; list_label is replaced on every rebuild of
    // the list.
    SettingsPage* page = nullptr;
    QLabel* list_label = nullptr;
};

PortSettingsDialog::PortSettingsDialog(const platform::Registry& registry, const platform::DataProtection& protection,
                                       QWidget* parent)
    : QDialog(parent), m_registry(registry), m_protection(protection) {
    setObjectName(QStringLiteral("sm_portsetup"));
    setWindowModality(Qt::WindowModal);
    gu::AltKeyHandler::bind(this);
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);  // the window cannot be resized
    m_page_list = new QFrame(this);
    m_page_list->setObjectName(QStringLiteral("pageListFrame"));
    m_page_list->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_page_list->setLineWidth(1);
    m_page_list_layout = new QVBoxLayout(m_page_list);
    m_page_list_layout->addStretch(1);
    grid->addWidget(m_page_list, 0, 0);
    m_page_area = new QStackedWidget(this);
    m_page_area->setObjectName(QStringLiteral("pageArea"));
    m_page_area->setContentsMargins(10, 10, 10, 10);
    grid->addWidget(m_page_area, 0, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* button : {ok, cancel_button}) {
        // Each button is at least as wide as eleven "0" characters in the dialog's font.
        button->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 11);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 0, 1, 2);
    // save's result is dropped: a failed save has already shown its box and leaves the dialog
    // open.
    connect(ok, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel_button, &QPushButton::clicked, this, &PortSettingsDialog::cancel);

    // The built-in page is parented to the dialog and enters m_entries with no owner, so it is
    // first before any add_page call.
    m_line_page = new LineParametersPage(this);
    auto entry = std::make_unique<Entry>();
    entry->page = m_line_page;
    m_entries.push_back(std::move(entry));
    m_page_area->addWidget(m_line_page);
    rebuild_page_list();
}

PortSettingsDialog::~PortSettingsDialog() = default;

bool PortSettingsDialog::add_page(std::unique_ptr<SettingsPage> page) {
    // A refused page (empty key, a dot in it, or a key equal case-blind to an existing one) is
    // destroyed with its unique_ptr when the call returns.
    const std::string key = lower_key(page->key());
    if (key.empty() || key.find('.') != std::string::npos) return false;
    for (const auto& entry : m_entries) {
        if (lower_key(entry->page->key()) == key) return false;
    }
    auto entry = std::make_unique<Entry>();
    entry->page = page.get();
    entry->owned = std::move(page);
    QWidget* widget = entry->page->widget();
    widget->setProperty("helpSection", QString::fromStdString(entry->page->help_topic()));
    m_page_area->addWidget(widget);
    // The built-in page stays first; the others follow in key order.
    auto at = std::find_if(m_entries.begin() + 1, m_entries.end(),
                           [&](const auto& other) { return lower_key(other->page->key()) > key; });
    // For example, with added pages "log" and "soap", a new "mail" stops the search at "soap" and
    // goes between them.
    m_entries.insert(at, std::move(entry));
    rebuild_page_list();
    return true;
}

std::vector<std::string> PortSettingsDialog::page_keys() const {
    std::vector<std::string> keys;
    for (const auto& entry : m_entries) keys.push_back(entry->page->key());
    return keys;
}

void PortSettingsDialog::rebuild_page_list() {
    // Every item but the last is removed; the last is the stretch from the constructor, which
    // keeps the titles packed at the top.
    while (m_page_list_layout->count() > 1) {
        QLayoutItem* item = m_page_list_layout->takeAt(0);
        // The old labels are deleted; the loop below gives every entry a new list_label.
        delete item->widget();
        delete item;
    }
    int row = 0;
    for (const auto& entry : m_entries) {
        auto* label = new QLabel(QString::fromStdString(entry->page->title()), m_page_list);
        label->setObjectName(QString::fromStdString(entry->page->key()) + QStringLiteral("PageLabel"));
        // Its link (every title but the shown page's) answers the mouse; the text cannot be selected.
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        label->setCursor(Qt::PointingHandCursor);
        label->setAutoFillBackground(true);
        const std::string key = entry->page->key();
        // A click on the title shows the page.
        connect(label, &QLabel::linkActivated, this, [this, key] { show_page(key); });
        entry->list_label = label;
        m_page_list_layout->insertWidget(row++, label);
    }
    // The list is shown only once at least one page has been added beside the built-in one.
    m_page_list->setVisible(m_entries.size() > 1);
    // The page in view stays in view across rebuilds; when shown_page finds nothing, "basic" is
    // asked for, and an unknown key falls back to the first entry.
    show_page(shown_page().empty() ? "basic" : shown_page());
}

bool PortSettingsDialog::page_list_shown() const { return !m_page_list->isHidden(); }

std::string PortSettingsDialog::shown_page() const {
    // Gives an empty key when the stack's current widget belongs to no entry.
    for (const auto& entry : m_entries) {
        if (entry->page->widget() == m_page_area->currentWidget()) return entry->page->key();
    }
    return {};
}

void PortSettingsDialog::show_page(const std::string& key) {
    // An unknown key shows the first entry, the built-in page; matching is case-blind.
    const Entry* shown = m_entries.front().get();
    for (const auto& entry : m_entries) {
        if (lower_key(entry->page->key()) == lower_key(key)) shown = entry.get();
    }
    m_page_area->setCurrentWidget(shown->page->widget());
    // The shown page's title loses the link look and gets a white background.
    for (const auto& entry : m_entries) {
        if (!entry->list_label) continue;
        // Titles are HTML-escaped because the labels render rich text; the link's href is never
        // read, since each label's key is bound in its connection.
        const QString title = QString::fromStdString(entry->page->title()).toHtmlEscaped();
        const bool current = entry.get() == shown;
        entry->list_label->setText(current ? title : QStringLiteral("<a href=\"page\">%1</a>").arg(title));
        QPalette palette = entry->list_label->palette();
        palette.setColor(QPalette::Window, current ? QColor(Qt::white) : m_page_list->palette().color(QPalette::Window));
        entry->list_label->setPalette(palette);
    }
}

std::string PortSettingsDialog::value_name(const Entry& entry) const {
    // The built-in page has its own value name; every other page uses the prefix plus its key as
    // given, not lower-cased.
    if (entry.page == m_line_page) return std::string(settings::kLineParametersValue);
    return std::string(settings::kPageValuePrefix) + entry.page->key();
}

Result<std::string> PortSettingsDialog::stored_value(platform::RunAs run_as, int port, const Entry& entry) const {
    auto stored = m_registry.read(platform::hive_of(run_as), platform::port_key(port), value_name(entry));
    // A missing value passes its error on, and the callers then use the page's defaults; an
    // unprotect failure takes the same path.
    if (!stored) return stored;
    return platform::unprotect_secret_fields(m_protection, platform::protection_scope_of(run_as), entry.page->key(), *stored);
}

std::map<std::string, std::string> PortSettingsDialog::current_settings(platform::RunAs run_as, int port) const {
    std::map<std::string, std::string> settings;
    for (const auto& entry : m_entries) {
        auto stored = stored_value(run_as, port, *entry);
        settings[entry->page->key()] = stored ? *stored : entry->page->defaults();
    }
    return settings;
}

void PortSettingsDialog::open_for(platform::RunAs run_as, int port, const std::string& page_key, QWidget* anchor) {
    m_run_as = run_as;
    m_port = port;
    for (const auto& entry : m_entries) {
        // Each page is told the port first, then gets its stored text or its defaults, then every
        // extra value it names, with absent ones as nullopt.
        entry->page->set_port(run_as, port);
        auto stored = stored_value(run_as, port, *entry);
        // A value the page cannot show leaves it showing what it showed before.
        (void)entry->page->set_data(stored ? *stored : entry->page->defaults());
        for (const std::string& name : entry->page->port_value_names()) {
            auto value = m_registry.read(platform::hive_of(run_as), platform::port_key(port), name);
            entry->page->set_port_value(name, value ? std::optional<std::string>(*value) : std::nullopt);
        }
    }
    const QString default_device = QString::fromStdString(platform::default_serial_device(port));
    auto device = m_registry.read(platform::hive_of(run_as), platform::port_key(port), platform::kDeviceValue);
    // The device field gets the stored device, else the port's default, and the default is passed
    // along as well.
    m_line_page->set_device(device ? QString::fromStdString(*device) : default_device, default_device);
    show_page(page_key);
    // For example, port 3 gives the title "Settings for COM3:".
    setWindowTitle(QStringLiteral("Settings for COM%1:").arg(port));
    show();
    // Placed after show, so that the frame geometry used in place_near is that of the shown
    // window.
    if (anchor) place_near(anchor);
    raise();
    activateWindow();
    // The keyboard goes to the baud-rate list once the window is up, unless another page is shown: a
    // hidden list would take the keys the user types into the page in view once the window is active.
    QTimer::singleShot(10, m_line_page->list(0), [this] {
        if (m_line_page->list(0)->isVisibleTo(this)) m_line_page->list(0)->setFocus();
    });
}

// Left edge at the right edge of the Configure button, bottom level with the button's bottom; moved
// in where that would run past the screen's edge.
void PortSettingsDialog::place_near(QWidget* anchor) {
    // adjustSize comes first so the height is that of the laid-out dialog. For example, an 80×30
    // anchor at global (100,200) gives x 180 and bottom 230, so a 400-high frame is asked for at
    // top −170 and moved in from there.
    adjustSize();
    const QPoint top_left = anchor->mapToGlobal(QPoint(0, 0));
    const int x = top_left.x() + anchor->width();
    const int bottom = top_left.y() + anchor->height();
    gu::move_on_screen(this, QPoint(x, bottom - frameGeometry().height()));
}

bool PortSettingsDialog::save() {
    platform::RegistryValues values;
    for (const auto& entry : m_entries) {
        auto data = entry->page->get_data();
        // The first page whose data is refused stops the save before anything is written, and its
        // error appears in a box titled like the window.
        if (!data) {
            gu::MessageBox::critical(this, windowTitle(), QString::fromStdString(data.error()));
            return false;
        }
        // A page that gives empty text leaves its stored value untouched.
        if (data->empty()) continue;
        auto stored = platform::protect_secret_fields(m_protection, platform::protection_scope_of(m_run_as),
                                                      entry->page->key(), *data);
        if (!stored) {
            gu::MessageBox::critical(this, windowTitle(), QString::fromStdString(stored.error()));
            return false;
        }
        values.emplace_back(value_name(*entry), std::move(*stored));
    }
    for (const auto& entry : m_entries) {
        for (const std::string& name : entry->page->port_value_names()) {
            // Only the extra values a page holds are written; nullopt neither writes nor deletes.
            if (auto value = entry->page->port_value(name)) values.emplace_back(name, std::move(*value));
        }
    }
    // The device is written when the port names one of its own or the field no longer holds the default.
    const std::string device = m_line_page->device().toStdString();
    // A successful read means the port already names a device of its own.
    const bool has_device = m_registry.read(platform::hive_of(m_run_as), platform::port_key(m_port), platform::kDeviceValue).ok();
    // For example, port 3 with no device of its own and the field still holding the default writes
    // nothing, so the port keeps following the default.
    if (!device.empty() && (has_device || device != platform::default_serial_device(m_port))) {
        values.emplace_back(std::string(platform::kDeviceValue), device);
    }
    // One write: all pages or none (no rights to the machine's keys, a full disk). An emptied device
    // field gives the port its default device back: the port's own device is forgotten after it.
    auto written = m_registry.write_values(platform::hive_of(m_run_as), platform::port_key(m_port), values);
    if (written && device.empty() && has_device) {
        // The delete runs only after the write succeeded, and its failure is reported like a
        // failed write.
        written = m_registry.delete_value(platform::hive_of(m_run_as), platform::port_key(m_port), platform::kDeviceValue);
    }
    if (!written) {
        gu::MessageBox::critical(this, windowTitle(), QString::fromStdString(written.error()));
        return false;
    }
    // The dialog hides and saved is emitted only after every write succeeded.
    hide();
    Q_EMIT saved(m_run_as, m_port);
    return true;
}

// Nothing is written; the pages keep their edits until the next open_for loads them again.
void PortSettingsDialog::cancel() { hide(); }

// Escape and the close box come here, so they cancel just like the Cancel button.
void PortSettingsDialog::reject() { cancel(); }

} // namespace dovrel::panel
