/*
 * Parses INI text into ordered sections of name/value pairs, answers lookups, edits values and
 * writes the text back. A repeated section header merges into the first one. A repeated name
 * overwrites its earlier value in place. to_text therefore writes each section and name once, in
 * order of first appearance, and drops comments and blank lines.
 */
#include "widgets/ini_document.h"

#include <QStringList>

namespace gu {

IniDocument IniDocument::parse(const QString& text) {
    IniDocument doc;
    Section* current = nullptr;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        // Removes the carriage return that splitting on '\n' leaves on CRLF lines.
        if (line.endsWith(u'\r')) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#')) continue;
        // The header is recognised on the trimmed line, but the text between the brackets is kept
        // as is, so "[ a ]" names " a ".
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            const QString name = trimmed.mid(1, trimmed.size() - 2);
            current = nullptr;
            for (auto& s : doc.m_sections) {
                if (s.name == name) current = &s;
            }
            if (!current) {
                doc.m_sections.push_back(Section{name, {}});
                current = &doc.m_sections.back();
            }
            continue;
        }
        // The name is trimmed but the value keeps its spaces: "a = b " gives name "a" and value "
        // b ". Pairs that come before any header are dropped.
        const auto eq = line.indexOf(u'=');
        if (eq < 0 || !current) continue;
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1);
        bool replaced = false;
        for (auto& nv : current->values) {
            if (nv.first == name) {
                nv.second = value;
                replaced = true;
            }
        }
        if (!replaced) current->values.emplace_back(name, value);
    }
    return doc;
}

QString IniDocument::to_text() const {
    QString out;
    for (const auto& s : m_sections) {
        out += u'[' + s.name + QStringLiteral("]\n");
        for (const auto& [name, value] : s.values) out += name + u'=' + value + u'\n';
    }
    return out;
}

std::optional<QString> IniDocument::value(const QString& section, const QString& name) const {
    for (const auto& s : m_sections) {
        if (s.name != section) continue;
        for (const auto& [n, v] : s.values) {
            if (n == name) return v;
        }
    }
    return std::nullopt;
}

dovrel::Status IniDocument::set_value(const QString& section, const QString& name, const QString& value) {
    auto has_break = [](const QString& t) { return t.contains(u'\n') || t.contains(u'\r'); };
    // These checks keep each written pair on one line and its name where parse finds it again. For
    // example, a name " a" would be read back as "a".
    if (has_break(section) || has_break(name) || has_break(value) || name.contains(u'=') ||
        section.contains(u']') || name.trimmed() != name || name.isEmpty()) {
        return dovrel::make_error("cannot store \"" + name.toStdString() + "\" in section \"" +
                                  section.toStdString() + "\": line break or reserved character");
    }
    for (auto& s : m_sections) {
        if (s.name != section) continue;
        for (auto& nv : s.values) {
            if (nv.first == name) {
                nv.second = value;
                return dovrel::ok_status();
            }
        }
        s.values.emplace_back(name, value);
        return dovrel::ok_status();
    }
    // An unknown section is appended after all the others, with this pair as its only value.
    m_sections.push_back(Section{section, {{name, value}}});
    return dovrel::ok_status();
}

} // namespace gu
