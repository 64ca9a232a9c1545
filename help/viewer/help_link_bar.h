#pragma once
// The viewer's link bar: Back, Forward, Contents, Index, Search on a white row. A link with a url is
// active (underlined, link colour, hand cursor, red under the pointer) and a click follows it; a
// link without one is inactive (plain and black).

#include "help/markup/help_fonts.h"

#include <QLabel>
#include <QWidget>

#include <array>

namespace dovrel::help {

class HelpLinkBar : public QWidget {
    Q_OBJECT
public:
    enum Link { back = 0, forward, contents, index, search, count };

    explicit HelpLinkBar(QWidget* parent = nullptr);

    void set_url(Link link, const QString& url);
    const QString& url(Link link) const { return m_urls[link]; }
    QLabel* label(Link link) const { return m_labels[link]; }
    void set_fonts(const HelpFonts& fonts);

Q_SIGNALS:
    void follow(const QString& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_look(Link link, bool under_pointer);

    std::array<QLabel*, count> m_labels{};
    std::array<QString, count> m_urls;
    HelpFonts m_fonts;
};

} // namespace dovrel::help
