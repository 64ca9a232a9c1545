/*
 * Assembles the help window and routes every navigation through goto_url. goto_url parses a url
 * and then runs a viewer command, hands it to an external opener, or renders a topic or generated
 * page into the page view. Rendering goes through MarkupRenderer with this window as its host, so
 * images, embedded topic bodies and script bodies come back through image, topic_body and
 * script_body. History records only pages actually shown, and after each move the link bar's Back
 * and Forward get code: urls or none. Fonts derive from a base font and a clamped increment and
 * are pushed to the title, link bar and page together.
 */
#include "help/viewer/help_window.h"

#include "help/content/help_index.h"
#include "help/content/help_url.h"
#include "help/content/topic.h"
#include "help/markup/markup_renderer.h"
#include "help/viewer/browser_launcher.h"
#include "help/viewer/help_page_view.h"
#include "help/viewer/help_search_dialog.h"
#include "runtime/tcl_values.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace dovrel::help {

namespace {

constexpr int kDefaultIncrement = 1;
// Delay between accepting a close and ending the application.
constexpr int kCloseDelayMs = 350;

// Splits with Tcl list rules, so braces or quotes keep spaces inside one word. An unparsable
// command yields an empty list, which run_code and generated_page ignore.
QStringList split_command(const QString& command) {
    QStringList words;
    if (auto split = tcl::split_list(command.toStdString())) {
        for (const std::string& word : *split) words.append(QString::fromStdString(word));
    }
    return words;
}

// Encodes a flag as "1" or "0", the form generated_page compares against.
QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

HelpWindow::HelpWindow(const HelpDirectory& directory, QWidget* parent)
    : QWidget(parent), m_directory(directory), m_increment(kDefaultIncrement), m_base_font(QApplication::font("QLabel")) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("Dovrel: Help"));
    resize(350, 400);
    // Goes through the same cache the renderer uses. A missing or undecodable file leaves the
    // default icon.
    if (auto icon = image(QStringLiteral("bo.gif"))) setWindowIcon(QIcon(QPixmap::fromImage(*icon)));

    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setLineWidth(2);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);

    m_title = new QLabel(QStringLiteral("Contents"), frame);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setAutoFillBackground(true);
    QPalette white = m_title->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    m_title->setPalette(white);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(m_title);

    m_link_bar = new HelpLinkBar(frame);
    column->addWidget(m_link_bar);
    auto* line = new QFrame(frame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette black = line->palette();
    black.setColor(QPalette::Window, Qt::black);
    line->setPalette(black);
    column->addWidget(line);

    m_page = new HelpPageView(frame);
    m_page->setObjectName(QStringLiteral("pageTextEdit"));
    column->addWidget(m_page, 1);

    // Contents, index and search are always active. Back and forward stay empty until
    // update_history_links fills them.
    m_link_bar->set_url(HelpLinkBar::contents, QStringLiteral("contents"));
    m_link_bar->set_url(HelpLinkBar::index, QStringLiteral("script:genindex"));
    m_link_bar->set_url(HelpLinkBar::search, QStringLiteral("code:search"));
    // Must follow the creation of m_link_bar and m_page, since apply_fonts touches both.
    apply_fonts();

    // The status is dropped: a link that fails leaves the current page shown.
    auto follow = [this](const QString& url) { (void)goto_url(url); };
    connect(m_link_bar, &HelpLinkBar::follow, this, follow);
    connect(m_page, &HelpPageView::link_activated, this, follow);
    connect(m_page, &HelpPageView::context_menu_wanted, this, &HelpWindow::popup_context_menu);

    auto bind = [this](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, this);
        // A window shortcut fires wherever focus is inside this window, including the link bar.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // Escape ends the whole application, not just this window.
    bind(QKeySequence(Qt::Key_Escape), [] { QApplication::exit(0); });
    bind(QKeySequence(Qt::Key_F3), [this] { open_search(); });
    bind(QKeySequence(Qt::Key_Backspace), [this] {
        // Follows the same code:gohistory -1 url that the Back link carries.
        if (!m_link_bar->url(HelpLinkBar::back).isEmpty()) (void)goto_url(m_link_bar->url(HelpLinkBar::back));
    });
    bind(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), [this] { change_font_size(1); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), [this] { change_font_size(-1); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Slash), [this] { m_page->selectAll(); });
    m_page->setFocus();
}

HelpWindow::~HelpWindow() = default;

QString HelpWindow::title_text() const { return m_title->text(); }

void HelpWindow::apply_fonts() {
    m_fonts = make_fonts(m_base_font, m_increment);
    m_title->setFont(m_fonts.BIG);
    m_link_bar->set_fonts(m_fonts);
    m_page->setFont(m_fonts.base);
    // restyle updates the page already shown, so a size change needs no re-render.
    m_page->restyle(m_fonts);
}

void HelpWindow::change_font_size(int delta) {
    // At a limit the increment stays put, but the fonts are still re-applied.
    m_increment = std::clamp(m_increment + delta, kMinFontIncrement, kMaxFontIncrement);
    apply_fonts();
}

Status HelpWindow::goto_url(const QString& raw_url, bool record) {
    const HelpUrl url = parse_help_url(raw_url);
    // A code: url never changes the page, current url or history, and it reports success even for
    // an unknown command.
    if (url.kind == UrlKind::code) {
        run_code(split_command(url.rest));
        return ok_status();
    }
    if (url.kind == UrlKind::external) {
        const bool started = m_open_external ? m_open_external(url.rest) : launch_external_url(url.rest);
        // When no program starts, the sys/unixbrowser topic is shown instead, and its status
        // becomes the result.
        if (!started) return goto_url(QStringLiteral("file:sys/unixbrowser"));
        return ok_status();
    }
    // The same url as the one shown re-renders nothing and records no history. Code: and external
    // urls never become m_current_url.
    if (url.url == m_current_url) return ok_status();
    PageBody body;
    if (url.kind == UrlKind::topic_file) {
        auto topic = read_topic(m_directory, url.rest);
        if (!topic) return make_error(topic.error());
        m_title->setText(topic->title);
        // A topic without a body changes only the title. The empty-body return below then keeps
        // the old page text and url.
        if (!topic->body.isEmpty()) body = markup_body(topic->body);
    } else if (url.kind == UrlKind::script) {
        auto page = generated_page(split_command(url.rest));
        if (!page) return make_error("no page for \"" + url.url.toStdString() + "\"");
        m_title->setText(page->title);
        body = page->body;
    }
    // An empty body also covers url kinds other than topic_file and script. It returns success
    // without touching the current url or history.
    if (body.empty()) return ok_status();
    show_page(body);
    m_current_url = url.url;
    // Moves through history pass record = false, so going back pushes nothing.
    if (record) m_history.push(url.url);
    update_history_links();
    return ok_status();
}

void HelpWindow::show_page(const PageBody& body) {
    // The hover is cleared before the text, so the old range is not applied to the new document.
    m_page->clear_hover();
    m_page->clear();
    QTextCursor cursor(m_page->document());
    MarkupRenderer renderer(*this, m_fonts);
    renderer.render(cursor, body);
    m_page->moveCursor(QTextCursor::Start);
}

void HelpWindow::update_history_links() {
    // Back and Forward are switched by setting or clearing their code: url. The keyboard and the
    // context menu read the same urls.
    m_link_bar->set_url(HelpLinkBar::back, m_history.can_go(-1) ? QStringLiteral("code:gohistory -1") : QString());
    m_link_bar->set_url(HelpLinkBar::forward, m_history.can_go(1) ? QStringLiteral("code:gohistory 1") : QString());
}

void HelpWindow::go_history(int delta) {
    const auto url = m_history.go(delta);
    if (!url) return;
    // If the target cannot be shown, the move is taken back with undo_go, so Back and Forward keep
    // pointing at pages that exist.
    if (!goto_url(*url, false)) m_history.undo_go(delta);
    update_history_links();
}

void HelpWindow::run_code(const QStringList& words) {
    if (words.isEmpty()) return;
    const QString& command = words.first();
    // A command with the wrong number of words is ignored silently.
    if (command == u"search" && words.size() == 1) {
        open_search();
    } else if (command == u"search.go" && words.size() == 2) {
        bool number_ok = false;
        const int number = words[1].toInt(&number_ok);
        if (number_ok) show_search_hit(number);
    } else if (command == u"gohistory" && words.size() == 2) {
        // toInt gives 0 for bad text, which the check below rejects.
        const int delta = words[1].toInt();
        if (delta == 1 || delta == -1) go_history(delta);
    }
}

std::optional<GeneratedPage> HelpWindow::generated_page(const QStringList& words) {
    if (words.isEmpty()) return std::nullopt;
    if (words.first() == u"genindex" && words.size() == 1) {
        // The index is generated once and cached for the window's life.
        if (!m_index) m_index = generate_index(m_directory);
        return m_index;
    }
    if (words.first() == u"search.generate" && words.size() == 4) {
        // Words 2 and 3 are the "1"/"0" flags made by flag().
        const SearchRequest request{words[1], words[2] == u"1", words[3] == u"1"};
        auto expression = search_expression(request);
        // An invalid expression gives no page, which goto_url reports as "no page for …".
        if (!expression) return std::nullopt;
        LastSearch search{search_topics(m_directory, *expression), request};
        GeneratedPage page = search_results_page(request.text, search.hits);
        // Replaced only once a results page exists; search.go numbers refer to the hits of this
        // last search.
        m_last_search = std::move(search);
        return page;
    }
    return std::nullopt;
}

void HelpWindow::show_search_hit(int number) {
    if (!m_last_search || number < 0 || number >= static_cast<int>(m_last_search->hits.size())) return;
    // Copied because rendering the topic can reach generated_page through script_body, and a
    // search.generate there would replace m_last_search.
    const LastSearch search = *m_last_search;
    // If this topic is already shown, goto_url renders nothing, and the match is sought in the
    // current text.
    if (!goto_url(QStringLiteral("file:") + search.hits[static_cast<size_t>(number)].topic)) return;
    auto expression = search_expression(search.request);
    if (!expression) return;
    // Raw text keeps one character per document position, so the match's start offset serves
    // directly as a cursor position.
    const auto match = find_match(*expression, m_page->document()->toRawText());
    if (!match) return;
    QTextCursor cursor(m_page->document());
    cursor.setPosition(static_cast<int>(match->first));
    m_page->setTextCursor(cursor);
    m_page->ensureCursorVisible();
}

HelpSearchDialog* HelpWindow::search_dialog() {
    // Made on first use and kept afterwards, parented to this window.
    if (!m_search_dialog) {
        m_search_dialog = new HelpSearchDialog(this);
        connect(m_search_dialog, &HelpSearchDialog::find_requested, this,
                [this](const QString& text, bool match_case, bool regular_expression) {
                    // merge_list quotes the text, so spaces or braces survive the split_command
                    // round trip. Example: "a b" with case off and regexp on splits back into four
                    // words, the text plus "0" and "1".
                    const std::string command = tcl::merge_list(
                        {"search.generate", text.toStdString(), flag(match_case).toStdString(), flag(regular_expression).toStdString()});
                    (void)goto_url(QStringLiteral("script:") + QString::fromStdString(command));
                });
    }
    return m_search_dialog;
}

void HelpWindow::open_search() { search_dialog()->open_for_search(); }

void HelpWindow::show_up() {
    // showNormal restores an iconified window; show handles a hidden one.
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
    // Pending events are handled before focus is set, so the raise and activation take effect
    // first.
    QApplication::processEvents();
    m_page->setFocus(Qt::OtherFocusReason);
}

QMenu* HelpWindow::context_menu() {
    if (!m_context_menu) {
        m_context_menu = new QMenu(this);
        m_context_menu->setObjectName(QStringLiteral("pageContextMenu"));
        m_context_menu->setTearOffEnabled(false);
    }
    // Entries are rebuilt on every call, so their enabled states reflect the page as it is now.
    m_context_menu->clear();
    auto add = [this](const QString& text, const QString& shown_keys, bool enabled, auto action) {
        // Text after the tab is shown as the key hint only. The real bindings are the shortcuts
        // made in the constructor.
        QAction* entry = m_context_menu->addAction(shown_keys.isEmpty() ? text : text + u'\t' + shown_keys);
        entry->setEnabled(enabled);
        connect(entry, &QAction::triggered, this, action);
    };
    auto follow_link = [this](HelpLinkBar::Link link) {
        return [this, link] {
            if (!m_link_bar->url(link).isEmpty()) (void)goto_url(m_link_bar->url(link));
        };
    };
    QTextCursor whole(m_page->document());
    whole.select(QTextCursor::Document);
    const QTextCursor selection = m_page->textCursor();
    // True only when the selection spans exactly the whole document, which disables "Select all".
    const bool all_selected = selection.selectionStart() == whole.selectionStart() && selection.selectionEnd() == whole.selectionEnd();
    add(QStringLiteral("&Back"), QStringLiteral("<--"), !m_link_bar->url(HelpLinkBar::back).isEmpty(), follow_link(HelpLinkBar::back));
    add(QStringLiteral("&Forward"), QString(), !m_link_bar->url(HelpLinkBar::forward).isEmpty(), follow_link(HelpLinkBar::forward));
    m_context_menu->addSeparator();
    add(QStringLiteral("Cop&y"), QStringLiteral("Ctrl+C"), selection.hasSelection(), [this] { m_page->copy(); });
    add(QStringLiteral("Select &all"), QStringLiteral("Ctrl+/"), !all_selected, [this] { m_page->selectAll(); });
    m_context_menu->addSeparator();
    add(QStringLiteral("&Contents"), QString(), true, follow_link(HelpLinkBar::contents));
    add(QStringLiteral("Page &index"), QString(), true, follow_link(HelpLinkBar::index));
    // Follows the code:search url, which opens the same dialog as F3.
    add(QStringLiteral("Search..."), QStringLiteral("F3"), true, follow_link(HelpLinkBar::search));
    m_context_menu->addSeparator();
    add(QStringLiteral("Increase font size"), QStringLiteral("Ctrl+]"), true, [this] { change_font_size(1); });
    add(QStringLiteral("Decrease font size"), QStringLiteral("Ctrl+["), true, [this] { change_font_size(-1); });
    return m_context_menu;
}

void HelpWindow::popup_context_menu(const QPoint& global_position) { context_menu()->popup(global_position); }

void HelpWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing ends the application after kCloseDelayMs rather than at once.
    QTimer::singleShot(kCloseDelayMs, qApp, [] { QApplication::exit(0); });
}

std::optional<QImage> HelpWindow::image(const QString& file_name) {
    // Only successful loads are cached, so a missing image is read again on every request.
    if (const auto cached = m_images.constFind(file_name); cached != m_images.constEnd()) return *cached;
    auto bytes = m_directory.read(file_name);
    QImage picture;
    if (!bytes || !picture.loadFromData(*bytes)) return std::nullopt;
    m_images.insert(file_name, picture);
    return picture;
}

std::optional<QString> HelpWindow::topic_body(const QString& name) {
    auto topic = read_topic(m_directory, name);
    if (!topic) return std::nullopt;
    return topic->body;
}

std::optional<PageBody> HelpWindow::script_body(const QStringList& words) {
    // The generated page's title is dropped; only its body is embedded.
    if (auto page = generated_page(words)) return page->body;
    return std::nullopt;
}

} // namespace dovrel::help
