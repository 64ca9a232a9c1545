#pragma once
// The help viewer's window "Dovrel: Help": the page's title line, the link bar, the page text.
//
// goto_url() is the one way to a page:
//   "code:<command>"      runs a viewer command (search, search.go <n>, gohistory -1|1); the page stays
//   http:, https:, mailto: opens the user's browser or mail program
//   a topic name          becomes "file:<name in lower case>"
//   "file:<path>"         shows the topic <path>.wtx; its title line at once, its body when it has one
//   "script:<command>"    shows a generated page (genindex, search.generate <text> <case> <regexp>)
// Commands of code: and script: urls come from a fixed table; a url never runs anything else.

#include "help/content/help_directory.h"
#include "help/content/help_search.h"
#include "help/markup/help_fonts.h"
#include "help/markup/markup_host.h"
#include "help/viewer/help_history.h"
#include "help/viewer/help_link_bar.h"
#include "runtime/result.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;

namespace dovrel::help {

class HelpPageView;
class HelpSearchDialog;

class HelpWindow : public QWidget, private MarkupHost {
    Q_OBJECT
public:
    explicit HelpWindow(const HelpDirectory& directory, QWidget* parent = nullptr);
    ~HelpWindow() override;

    // Navigates; an error (a topic that cannot be read) leaves the page as it was.
    Status goto_url(const QString& url, bool record = true);
    // Shows the window even when it is iconified or hidden, raises it and focuses the page.
    void show_up();
    void change_font_size(int delta);
    void open_search();
    void go_history(int delta);

    // What tests look at.
    const QString& current_url() const { return m_current_url; }
    QString title_text() const;
    const HelpHistory& history() const { return m_history; }
    HelpPageView* page() const { return m_page; }
    HelpLinkBar* link_bar() const { return m_link_bar; }
    HelpSearchDialog* search_dialog();
    int font_increment() const { return m_increment; }
    // The context menu, made on first use, with its entries' states for the page as it is now.
    QMenu* context_menu();

    // Replaces the opening of external urls (tests); returns whether a program started.
    void set_external_opener(std::function<bool(const QString&)> opener) { m_open_external = std::move(opener); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::optional<QImage> image(const QString& file_name) override;
    std::optional<QString> topic_body(const QString& name) override;
    std::optional<PageBody> script_body(const QStringList& words) override;

    std::optional<GeneratedPage> generated_page(const QStringList& words);
    void run_code(const QStringList& words);
    void show_search_hit(int number);
    void show_page(const PageBody& body);
    void update_history_links();
    void apply_fonts();
    void popup_context_menu(const QPoint& global_position);

    const HelpDirectory& m_directory;
    int m_increment;
    QFont m_base_font;
    HelpFonts m_fonts;
    QLabel* m_title = nullptr;
    HelpLinkBar* m_link_bar = nullptr;
    HelpPageView* m_page = nullptr;
    HelpSearchDialog* m_search_dialog = nullptr;
    QMenu* m_context_menu = nullptr;
    QString m_current_url;
    HelpHistory m_history;
    std::optional<GeneratedPage> m_index;
    QHash<QString, QImage> m_images;
    struct LastSearch {
        std::vector<SearchHit> hits;
        SearchRequest request;
    };
    std::optional<LastSearch> m_last_search;
    std::function<bool(const QString&)> m_open_external;
};

} // namespace dovrel::help
