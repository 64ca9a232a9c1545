#pragma once
// The page text of the help viewer: a read-only text view of a rendered help page. Links (pieces
// whose format carries a target) show the hand cursor and turn red under the pointer, the whole
// link at once and no neighbour with it; a click on one asks to follow its target.

#include "help/markup/help_fonts.h"

#include <QTextEdit>

namespace dovrel::help {

class HelpPageView : public QTextEdit {
    Q_OBJECT
public:
    explicit HelpPageView(QWidget* parent = nullptr);

    // Re-derives every piece's look from its tags, for new fonts.
    void restyle(const HelpFonts& fonts);
    // Forgets the link under the pointer (a new page is shown).
    void clear_hover();

    // The target of the link at a document position, or "".
    QString url_at(int position) const;
    // The range [first, last) of the link that covers position (empty when none).
    std::pair<int, int> link_range_at(int position) const;
    // The link currently drawn as hovered, for tests.
    std::pair<int, int> hovered_range() const { return m_hover; }

Q_SIGNALS:
    void link_activated(const QString& url);
    void context_menu_wanted(const QPoint& global_position);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int position_at(const QPoint& viewport_point) const;
    void set_hover(std::pair<int, int> range, const QString& url);

    std::pair<int, int> m_hover{0, 0};
    QString m_hover_url;
    bool m_press_on_link = false;
};

} // namespace dovrel::help
