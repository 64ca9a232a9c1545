/*
 * Keeps the whole INI document in memory: open loads it once, and each change writes it in full
 * through durable::save_file. Every change works on a copy and goes through commit, which swaps
 * the copy in, saves, and swaps back on failure. The most-recently-used list is a ring of numbered
 * slots whose "last" key names the newest; reading walks backwards from it, and pushing writes the
 * next slot and the new "last" in one save.
 */
#include "widgets/settings_store.h"

#include "runtime/durable_file.h"

#include <QDir>
#include <QFile>

namespace sys {

namespace {
// 1 << 20 bytes, i.e. 1 MiB; larger files are refused rather than read.
constexpr qint64 max_file_size = 1 << 20;
}

Application::Application(ApplicationOptions options, const QString& home) : m_options(std::move(options)) {
    const QString base = home.isEmpty() ? QDir::homePath() : home;
    // E.g. appname "Foobar", major "0" and home "/h" give "/h/.foobar-0".
    m_folder = base + QStringLiteral("/.") + m_options.appname.toLower() + u'-' + m_options.major;
}

QString Application::file_path() const { return m_folder + QStringLiteral("/ini"); }

dovrel::Status Application::open() {
    if (!QDir().mkpath(m_folder)) return dovrel::make_error("cannot create " + m_folder.toStdString());
    QFile file(file_path());
    // A missing file is no error: the store starts empty and its first change creates the file.
    if (!file.exists()) return dovrel::ok_status();
    if (!file.open(QIODevice::ReadOnly)) {
        return dovrel::make_error("cannot read " + file_path().toStdString() + ": " + file.errorString().toStdString());
    }
    if (file.size() > max_file_size) return dovrel::make_error(file_path().toStdString() + " is too large");
    // The read is capped at the same limit as the size check; parse yields a document directly,
    // with no status to check here.
    m_document = gu::IniDocument::parse(QString::fromUtf8(file.read(max_file_size)));
    return dovrel::ok_status();
}

QString Application::get_reg_value(const QString& section, const QString& name, const QString& fallback) const {
    return m_document.value(section, name).value_or(fallback);
}

dovrel::Status Application::set_reg_value(const QString& section, const QString& name, const QString& value) {
    // Working on a copy leaves the stored document untouched when set_value fails.
    gu::IniDocument changed = m_document;
    if (auto status = changed.set_value(section, name, value); !status) return status;
    return commit(std::move(changed));
}

dovrel::Status Application::commit(gu::IniDocument changed) {
    std::swap(m_document, changed);
    if (auto status = save(); !status) {
        std::swap(m_document, changed);  // the file keeps the old content, so does the memory
        return status;
    }
    return dovrel::ok_status();
}

dovrel::Status Application::save() const {
    const QByteArray text = m_document.to_text().toUtf8();
    // The user's own file: kept as the user set it (mode, links).
    auto saved = dovrel::durable::save_file(file_path().toStdString(),
                                            std::string_view(text.constData(), static_cast<std::size_t>(text.size())), 0644);
    if (!saved) return dovrel::make_error("cannot write " + file_path().toStdString() + ": " + saved.error());
    return dovrel::ok_status();
}

std::optional<int> Application::last_slot(const QString& section, int ring_size) const {
    const auto stored = m_document.value(section, QStringLiteral("last"));
    if (!stored) return std::nullopt;
    bool ok = false;
    const int last = stored->trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    // Folds any integer into 0..ring_size-1, e.g. ring 9: "-1" gives (-1 + 9) % 9 = 8 and "20"
    // gives 2.
    return ((last % ring_size) + ring_size) % ring_size;  // a slot that is read, whatever was stored
}

QStringList Application::get_mru(const QString& section, int ring_size) const {
    QStringList list;
    if (ring_size <= 0) return list;
    const auto last = last_slot(section, ring_size);
    if (!last) return list;
    for (int offset = 0; offset < ring_size; ++offset) {
        // E.g. last 1, ring 9: offsets 0..8 read slots 1, 0, 8, 7 and so on down to 2; empty slots
        // are skipped, so the list can be shorter than the ring.
        const int slot = ((*last - offset) % ring_size + ring_size) % ring_size;
        const QString entry = get_reg_value(section, QString::number(slot));
        if (!entry.isEmpty()) list << entry;
    }
    return list;
}

dovrel::Status Application::push_mru(const QString& section, const QString& value, int ring_size) {
    if (ring_size <= 0) return dovrel::make_error("ring size must be positive");
    // An entry already listed keeps its slot and nothing is saved.
    if (get_mru(section, ring_size).contains(value)) return dovrel::ok_status();
    const auto last = last_slot(section, ring_size);
    // Without a readable "last" writing starts at slot 0; after ring_size-1 it wraps to 0 and
    // overwrites the oldest, e.g. ring 9 and last 8 give 0.
    int slot = last ? *last + 1 : 0;
    if (slot >= ring_size) slot = 0;
    // Both values reach the file in one save.
    gu::IniDocument changed = m_document;
    if (auto status = changed.set_value(section, QStringLiteral("last"), QString::number(slot)); !status) return status;
    if (auto status = changed.set_value(section, QString::number(slot), value); !status) return status;
    return commit(std::move(changed));
}

} // namespace sys
