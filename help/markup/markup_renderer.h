#pragma once
// The renderer of the help markup onto a QTextDocument.
//
// One line of markup is one of:
//   "==Title==", "===Title==", "====Title==": a heading of level 0, 1, 2 (no inline markup);
//   "{{word ...}}": an action line (listbullet, script, include), split as a Tcl list;
//   anything else: a paragraph line, indented by 2 blanks per level; "* text" makes a list item
//   one level less, with the level's bullet picture and a tab before its text.
// Inline markup: //italic// **bold** ++small++ --struck-- __underline__ !!note!! ((url text)) [[url text]];
// the leftmost opener wins and the first matching closer ends it; unclosed markup shows as typed.
// A url ending in ".gif" is a picture (a link when text follows it). "(c)" becomes the copyright sign.
//
// A missing picture shows a placeholder and the page goes on. Includes and scripts nest at most
// kMaxNesting deep; past that they render nothing, so a topic that includes itself ends.

#include "help/markup/help_fonts.h"
#include "help/markup/markup_host.h"
#include "help/markup/page_body.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTextCursor>

#include <map>
#include <optional>

namespace dovrel::help {

// The bullet used where no picture is set for a level: a 5 by 5 filled circle.
inline constexpr const char* kDefaultBullet = "i.circle";
// How deep include and script actions nest.
inline constexpr int kMaxNesting = 8;

class MarkupRenderer {
public:
    MarkupRenderer(MarkupHost& host, const HelpFonts& fonts);

    // Appends the rendering of body at the end of the cursor's document.
    void render(QTextCursor& cursor, const QString& body);
    void render(QTextCursor& cursor, const PageBody& body);

private:
    void render_line(QTextCursor& cursor, QString line);
    void render_text_line(QTextCursor& cursor, const TextLine& line);
    // Renders the body of an include or script action one level deeper.
    void render_nested(QTextCursor& cursor, const PageBody& body);
    void render_heading(QTextCursor& cursor, const QString& line);
    void render_action(QTextCursor& cursor, const QString& inner);
    void render_paragraph(QTextCursor& cursor, const QString& line);
    void render_inline(QTextCursor& cursor, const QString& text, const QStringList& tags);
    void render_link(QTextCursor& cursor, const QString& inner, const QStringList& tags);
    void insert_text(QTextCursor& cursor, const QString& text, const QStringList& tags);
    void insert_picture(QTextCursor& cursor, const QString& file_name, const QStringList& tags, const QString& url);
    void set_bullets(const QStringList& pairs);
    QString next_link_tag(const QTextCursor& cursor);
    // The document resource name of a picture, loading it (or the placeholder) on first use.
    QString picture_resource(QTextDocument* document, const QString& file_name);

    MarkupHost& m_host;
    const HelpFonts& m_fonts;
    std::map<QString, QString> m_bullets;  // level key ("0", "0.open") -> picture file
    struct ListItem {
        int level;
        int bullet_position;
    };
    std::optional<ListItem> m_last_item;  // while the previous line was a list item
    int m_nesting = 0;                     // include and script actions being rendered
};

} // namespace dovrel::help
