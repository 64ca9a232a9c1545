#pragma once
// A small INI document: bracketed section headers, then name=value lines, kept in file order.
// Values are taken as they are (no list or escape rewriting, unlike QSettings); names compare
// exactly. Lines that are blank, comments (";" or "#") or without "=" are skipped on reading.

#include "runtime/result.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace gu {

class IniDocument {
public:
    static IniDocument parse(const QString& text);
    QString to_text() const;

    std::optional<QString> value(const QString& section, const QString& name) const;
    // Fails for a name or value with a line break, or a name with "=" or a section with "]".
    dovrel::Status set_value(const QString& section, const QString& name, const QString& value);

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> values;
    };
    std::vector<Section> m_sections;
};

} // namespace gu
