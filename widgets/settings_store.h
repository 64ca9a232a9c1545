#pragma once
// The per-user settings store of a desktop program: named sections of string values in the INI
// file ~/.<application in lower case>-<major>/ini, written atomically on every change; plus a
// most-recently-used list kept as a ring of numbered slots ("last" and "0".."max-1") in a section.

#include "widgets/ini_document.h"

#include "runtime/result.h"

#include <QString>
#include <QStringList>

namespace sys {

struct ApplicationOptions {
    QString vendor = QStringLiteral("Brannick");
    QString appname = QStringLiteral("Foobar");
    QString version = QStringLiteral("0.1");
    QString major = QStringLiteral("0");
};

class Application {
public:
    static constexpr int default_ring_size = 9;

    // The store of the given program, below the given home folder (the user's home by default).
    explicit Application(ApplicationOptions options, const QString& home = {});

    // Creates the folder when missing and reads the file when it exists.
    dovrel::Status open();

    const ApplicationOptions& options() const { return m_options; }
    QString file_path() const;

    QString get_reg_value(const QString& section, const QString& name, const QString& fallback = {}) const;
    dovrel::Status set_reg_value(const QString& section, const QString& name, const QString& value);

    // The list's entries, newest first.
    QStringList get_mru(const QString& section, int ring_size = default_ring_size) const;
    // Adds an entry unless it is listed already (then nothing moves).
    dovrel::Status push_mru(const QString& section, const QString& value, int ring_size = default_ring_size);

private:
    dovrel::Status save() const;
    // Takes the changed document and saves it; on failure memory keeps the old one, like the file.
    dovrel::Status commit(gu::IniDocument changed);
    std::optional<int> last_slot(const QString& section, int ring_size) const;

    ApplicationOptions m_options;
    QString m_folder;
    gu::IniDocument m_document;
};

} // namespace sys
