#pragma once
// The viewer's history of urls: a new page drops the entries after the current one.

#include <QString>
#include <QStringList>

#include <optional>

namespace dovrel::help {

class HelpHistory {
public:
    // Drops the entries after the current one, appends url and makes it current.
    void push(const QString& url);
    bool can_go(int delta) const;
    // Moves the current entry by delta and returns its url; nothing when there is no such entry.
    std::optional<QString> go(int delta);
    // Undoes a go() whose page could not be shown.
    void undo_go(int delta) { m_current -= delta; }

    const QStringList& urls() const { return m_urls; }
    int current() const { return m_current; }

private:
    QStringList m_urls;
    int m_current = -1;  // before the first page: none
};

} // namespace dovrel::help
