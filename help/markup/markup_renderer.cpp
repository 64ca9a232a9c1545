/*
 * Renders help markup into a QTextDocument, appending at the cursor's end. Each page line is a
 * heading, an action, a paragraph, or a TextLine of ready runs. Inline markup is parsed
 * recursively, each style adding a tag that format_for_tags turns into a character format.
 * Pictures become document image resources loaded through the host, and links carry their url in a
 * format property. m_bullets and m_last_item carry state between lines of one render, and
 * m_nesting bounds include and script actions.
 */
#include "help/markup/markup_renderer.h"

#include "help/markup/text_tags.h"
#include "runtime/tcl_values.h"

#include <QPainter>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <array>
#include <variant>

namespace dovrel::help {

namespace {

// Every opener is two characters and no two share a first character, so at most one matches at any
// position.
constexpr std::array<QStringView, 9> kOpeners{u"//", u"**", u"((", u"[[", u"++", u"--", u"!!", u"{{", u"__"};

// Bracket openers close with their mirror image; the others close with themselves.
QString closer_of(QStringView opener) {
    if (opener == u"((") return QStringLiteral("))");
    if (opener == u"[[") return QStringLiteral("]]");
    if (opener == u"{{") return QStringLiteral("}}");
    return opener.toString();
}

const char* style_tag_of(QStringView opener) {
    if (opener == u"//") return "italic";
    if (opener == u"**") return "bold";
    if (opener == u"++") return "small";
    if (opener == u"--") return "overstrike";
    if (opener == u"__") return "underline";
    if (opener == u"!!") return "note";
    return nullptr;
}

// The leftmost opener at or after from: its index, or -1.
int find_opener(const QString& text, int from) {
    for (int i = from; i + 1 < text.size(); ++i) {
        for (QStringView opener : kOpeners) {
            if (text[i] == opener[0] && text[i + 1] == opener[1]) return i;
        }
    }
    return -1;
}

int leading_blanks(const QString& line) {
    int count = 0;
    while (count < line.size() && line[count] == u' ') ++count;
    return count;
}

QImage with_border(const QImage& picture) {
    QImage padded(picture.width() + 2, picture.height() + 2, QImage::Format_ARGB32_Premultiplied);
    padded.fill(Qt::transparent);
    QPainter painter(&padded);
    painter.drawImage(1, 1, picture);
    return padded;
}

QImage default_bullet() {
    QImage bullet(5, 5, QImage::Format_ARGB32_Premultiplied);
    bullet.fill(Qt::transparent);
    QPainter painter(&bullet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(0, 0, 5, 5));
    return bullet;
}

// Shown in place of a picture that cannot be read: a framed cross.
QImage missing_picture() {
    QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(QColor(Qt::red));
    painter.drawRect(0, 0, 15, 15);
    painter.drawLine(3, 3, 12, 12);
    painter.drawLine(12, 3, 3, 12);
    return picture;
}

// Links made so far, for the link tags: touching links never share one.
int g_links_made = 0;

} // namespace

MarkupRenderer::MarkupRenderer(MarkupHost& host, const HelpFonts& fonts) : m_host(host), m_fonts(fonts) {}

void MarkupRenderer::render(QTextCursor& cursor, const QString& body) { render(cursor, markup_body(body)); }

void MarkupRenderer::render(QTextCursor& cursor, const PageBody& body) {
    // A nested rendering (include, script) starts afresh too, and what it set stays afterwards.
    m_bullets.clear();
    m_last_item.reset();
    // Output always goes after everything already in the document, whatever position the cursor
    // held.
    cursor.movePosition(QTextCursor::End);
    for (const PageLine& line : body) {
        if (const auto* markup = std::get_if<QString>(&line)) render_line(cursor, *markup);
        else render_text_line(cursor, std::get<TextLine>(line));
    }
}

void MarkupRenderer::render_nested(QTextCursor& cursor, const PageBody& body) {
    ++m_nesting;
    render(cursor, body);
    --m_nesting;
}

void MarkupRenderer::render_text_line(QTextCursor& cursor, const TextLine& line) {
    // Both indents come from the line's indent; its runs are inserted as they are, with no markup
    // parsing.
    cursor.setBlockFormat(paragraph_block_format(line.indent, line.indent));
    // A quoted line ends any list, so a following item never opens an earlier bullet.
    m_last_item.reset();
    for (const TextRun& run : line.runs) {
        insert_text(cursor, run.text, run.bold ? QStringList{QStringLiteral("bold")} : QStringList{});
    }
    cursor.insertBlock(QTextBlockFormat(), format_for_tags({}, m_fonts));
}

void MarkupRenderer::render_line(QTextCursor& cursor, QString line) {
    // This is applied before the line is classified, so headings, actions and link urls get the
    // sign too.
    line.replace(QStringLiteral("(c)"), QStringLiteral("\u00A9"));
    // Headings are tested on the untrimmed line, so a leading blank makes the line a paragraph;
    // actions are tested after trimming.
    if (line.size() >= 4 && line.startsWith(QStringLiteral("==")) && line.endsWith(QStringLiteral("=="))) {
        render_heading(cursor, line);
        return;
    }
    const QString trimmed = line.trimmed();
    if (trimmed.size() >= 4 && trimmed.startsWith(QStringLiteral("{{")) && trimmed.endsWith(QStringLiteral("}}"))) {
        render_action(cursor, trimmed.mid(2, trimmed.size() - 4));
        return;
    }
    render_paragraph(cursor, line);
}

void MarkupRenderer::render_heading(QTextCursor& cursor, const QString& line) {
    int run = 0;
    while (run < line.size() && line[run] == u'=') ++run;
    // Two equal signs make level 0: "===Intro ==" has a run of 3, giving level 1 and the text
    // "Intro".
    const int level = run - 2;
    const QString text = line.mid(run, line.size() - 2 - run).trimmed();
    QStringList tags{QStringLiteral("h%1").arg(level), QStringLiteral("all")};
    cursor.setBlockFormat(heading_block_format());
    insert_text(cursor, text, tags);
    cursor.insertBlock(QTextBlockFormat(), format_for_tags(tags, m_fonts));
}

void MarkupRenderer::render_action(QTextCursor& cursor, const QString& inner) {
    // A line that is not a valid Tcl list, or has no words, does nothing.
    auto words = tcl::split_list(inner.toStdString());
    if (!words || words->empty()) return;
    QStringList list;
    for (const std::string& word : *words) list.append(QString::fromStdString(word));
    const QString action = list.takeFirst();
    if (action == u"listbullet") {
        set_bullets(list);
    } else if (m_nesting >= kMaxNesting) {
        return;  // past the limit an include or script renders nothing, and asks the host nothing
    } else if (action == u"script") {
        if (auto body = m_host.script_body(list)) render_nested(cursor, *body);
    } else if (action == u"include") {
        if (list.isEmpty()) return;
        QString name = list.first();
        // A "file:" prefix is dropped; the host's body text is parsed like a topic's.
        if (name.startsWith(QStringLiteral("file:"))) name = name.mid(5);
        if (auto body = m_host.topic_body(name)) render_nested(cursor, markup_body(*body));
    }
}

void MarkupRenderer::set_bullets(const QStringList& words) {
    // Example: "reset 0 a.gif 0.open b.gif" clears the map, then sets level 0 to a.gif and its
    // open form to b.gif; a trailing unpaired word is ignored.
    int i = 0;
    if (!words.isEmpty() && words.first() == u"reset") {
        m_bullets.clear();
        i = 1;
    }
    for (; i + 1 < words.size(); i += 2) m_bullets[words[i]] = words[i + 1];
}

void MarkupRenderer::render_paragraph(QTextCursor& cursor, const QString& line) {
    // Two blanks make one level, and an odd blank rounds down; an item needs "* " followed by a
    // non-blank.
    const int n = leading_blanks(line) / 2;
    QString text = line.trimmed();
    const bool is_item = text.size() >= 3 && text[0] == u'*' && text[1] == u' ' && !text[2].isSpace();
    int first = n;
    if (is_item) {
        // The item sits one level below its indent: "  * Foo" has n 1 and bullet key "0".
        const int level = n - 1;
        first = level;
        cursor.setBlockFormat(paragraph_block_format(n, first));
        if (m_last_item && m_last_item->level < level) {
            // The previous item has sub-entries: its bullet opens, when that level has an open one.
            const auto open = m_bullets.find(QString::number(m_last_item->level) + QStringLiteral(".open"));
            if (open != m_bullets.end()) {
                // The bullet is the single object character at its stored position; text only ever
                // goes in after it, so the position still holds.
                QTextCursor previous(cursor.document());
                previous.setPosition(m_last_item->bullet_position);
                previous.setPosition(m_last_item->bullet_position + 1, QTextCursor::KeepAnchor);
                QTextImageFormat format = previous.charFormat().toImageFormat();
                format.setName(picture_resource(cursor.document(), open->second));
                previous.setCharFormat(format);
            }
        }
        const auto bullet = m_bullets.find(QString::number(level));
        const int bullet_position = cursor.position();
        insert_picture(cursor, bullet == m_bullets.end() ? QString::fromLatin1(kDefaultBullet) : bullet->second, {}, {});
        insert_text(cursor, QStringLiteral("\t"), {});
        m_last_item = ListItem{level, bullet_position};
        text = text.mid(2).trimmed();
    } else {
        cursor.setBlockFormat(paragraph_block_format(n, first));
        m_last_item.reset();
    }
    render_inline(cursor, text, {});
    cursor.insertBlock(QTextBlockFormat(), format_for_tags({}, m_fonts));
}

void MarkupRenderer::render_inline(QTextCursor& cursor, const QString& text, const QStringList& tags) {
    int pos = 0;
    // Example: "x **y** z" inserts "x ", renders "y" with bold added, and continues with " z".
    while (pos < text.size()) {
        const int at = find_opener(text, pos);
        if (at < 0) break;
        const QStringView opener = QStringView(text).mid(at, 2);
        const int close = text.indexOf(closer_of(opener), at + 2);
        // An unclosed opener shows as typed and the scan resumes after it, so later markup still
        // works.
        if (close < 0) {
            insert_text(cursor, text.mid(pos, at + 2 - pos), tags);
            pos = at + 2;
            continue;
        }
        insert_text(cursor, text.mid(pos, at - pos), tags);
        const QString inner = text.mid(at + 2, close - at - 2);
        if (const char* style = style_tag_of(opener)) {
            QStringList inner_tags = tags;
            inner_tags.append(QString::fromLatin1(style));
            // The inner text is parsed again with the tag appended, so styles nest and combine.
            render_inline(cursor, inner, inner_tags);
        } else if (opener == u"((" || opener == u"[[") {
            render_link(cursor, inner, tags);
        }  // "{{" inside a line renders nothing
        pos = close + 2;
    }
    insert_text(cursor, text.mid(pos), tags);
}

void MarkupRenderer::render_link(QTextCursor& cursor, const QString& inner, const QStringList& tags) {
    // The url runs to the first blank; the rest, possibly empty, is the link text.
    const int blank = inner.indexOf(u' ');
    QString url = blank < 0 ? inner : inner.left(blank);
    const QString text = blank < 0 ? QString() : inner.mid(blank + 1);
    // For a picture, the words after the name are not shown; they become the link target in its
    // url property.
    if (url.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive)) {
        if (url.startsWith(QStringLiteral("file:"))) url = url.mid(5);
        if (text.isEmpty()) {
            insert_picture(cursor, url, tags, {});
        } else {
            QStringList link_tags = tags;
            link_tags << QStringLiteral("link") << next_link_tag(cursor);
            insert_picture(cursor, url, link_tags, text);
        }
        return;
    }
    QStringList link_tags = tags;
    link_tags << QStringLiteral("link") << next_link_tag(cursor);
    QTextCharFormat format = format_for_tags(link_tags, m_fonts);
    format.setProperty(kUrlProperty, url);
    cursor.insertText(text.isEmpty() ? url : text, format);
}

QString MarkupRenderer::next_link_tag(const QTextCursor& cursor) {
    // The counter is shared by every renderer and only flips between 0 and 1. When it stands at 0,
    // a link in block 4 gets "link1_0" and the next one "link0_0".
    g_links_made ^= 1;
    return QStringLiteral("link%1_%2").arg(g_links_made).arg(cursor.blockNumber() % 2);
}

void MarkupRenderer::insert_text(QTextCursor& cursor, const QString& text, const QStringList& tags) {
    if (text.isEmpty()) return;
    cursor.insertText(text, format_for_tags(tags, m_fonts));
}

QString MarkupRenderer::picture_resource(QTextDocument* document, const QString& file_name) {
    const QString name = QStringLiteral("help-picture:") + file_name;
    // A picture already added to this document is reused, so each file is asked of the host once
    // per document.
    if (document->resource(QTextDocument::ImageResource, QUrl(name)).isValid()) return name;
    QImage picture;
    // The default bullet is drawn and never asked of the host; an unreadable or null picture gets
    // the placeholder.
    if (file_name == QLatin1String(kDefaultBullet)) {
        picture = default_bullet();
    } else if (auto loaded = m_host.image(file_name); loaded && !loaded->isNull()) {
        picture = *loaded;
    } else {
        picture = missing_picture();
    }
    document->addResource(QTextDocument::ImageResource, QUrl(name), with_border(picture));
    return name;
}

void MarkupRenderer::insert_picture(QTextCursor& cursor, const QString& file_name, const QStringList& tags,
                                    const QString& url) {
    QTextImageFormat format;
    apply_tag_look(format, tags, m_fonts);
    format.setProperty(kTagsProperty, tags);
    if (!url.isEmpty()) format.setProperty(kUrlProperty, url);
    format.setName(picture_resource(cursor.document(), file_name));
    // A picture takes exactly one character, which lets render_paragraph select a bullet with a
    // one-step range.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
}

} // namespace dovrel::help
