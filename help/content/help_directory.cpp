/*
 * Reads help topics and pictures either from a plain folder or from a folder inside an archive.
 * Both read paths first vet the path with is_help_path, then refuse a missing or unreadable file
 * with the same "no such help file" error, and a file over kMaxHelpFile (4 << 20, so 4194304
 * bytes) with its own size error. Topic listings keep only ".wtx" names and sort them.
 */
#include "help/content/help_directory.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace dovrel::help {

bool is_help_path(const QString& path) {
    // A leading "/", a trailing "/" or "//" each make an empty part and are refused below; so do
    // paths over 255 characters.
    if (path.isEmpty() || path.size() > 255) return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c == u'\\' || c.unicode() == 0x7f) return false;
    }
    const QStringList parts = path.split(u'/');
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == u"." || part == u"..";
    });
}

namespace {

Result<QByteArray> refuse(const QString& path) {
    return make_error("no such help file \"" + path.toStdString() + "\"");
}

// A file that is there but over the limit says so, rather than passing for a missing one.
Result<QByteArray> refuse_too_large(const QString& path, qint64 size) {
    return make_error("help file \"" + path.toStdString() + "\" is too large (" + std::to_string(size) +
                      " bytes, at most " + std::to_string(kMaxHelpFile) + ")");
}

// The suffix test is case-sensitive, so "ABOUT.WTX" is left out.
QStringList sorted_topic_files(QStringList names) {
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& name) { return !name.endsWith(QStringLiteral(".wtx")); }),
                names.end());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

FolderHelpDirectory::FolderHelpDirectory(QString folder) : m_folder(std::move(folder)) {}

Result<QByteArray> FolderHelpDirectory::read(const QString& path) const {
    if (!is_help_path(path)) return refuse(path);
    QFile file(m_folder + u'/' + path);
    if (!file.open(QIODevice::ReadOnly)) return refuse(path);
    // The size is checked only after the open succeeds, so a missing file still reports as
    // missing.
    if (file.size() > kMaxHelpFile) return refuse_too_large(path, file.size());
    return file.readAll();
}

QStringList FolderHelpDirectory::topic_files() const {
    return sorted_topic_files(QDir(m_folder).entryList(QDir::Files));
}

ArchiveHelpDirectory::ArchiveHelpDirectory(std::shared_ptr<const archive::Archive> archive, std::string folder)
    : m_archive(std::move(archive)), m_folder(std::move(folder)) {}

Result<QByteArray> ArchiveHelpDirectory::read(const QString& path) const {
    if (!is_help_path(path)) return refuse(path);
    const std::string full_path = m_folder + "/" + path.toStdString();
    // The size is looked up before reading, so an oversized entry is reported as too large instead
    // of failing inside the capped read as a missing file.
    if (auto entry = m_archive->stat(full_path); entry && !entry->is_dir && entry->size > kMaxHelpFile) {
        return refuse_too_large(path, entry->size);
    }
    auto bytes = m_archive->read_file(full_path, kMaxHelpFile);
    if (!bytes) return refuse(path);
    return QByteArray::fromStdString(*bytes);
}

QStringList ArchiveHelpDirectory::topic_files() const {
    QStringList names;
    if (auto entries = m_archive->list_dir(m_folder)) {
        for (const archive::Entry& entry : *entries) {
            if (!entry.is_dir) names.append(QString::fromStdString(entry.name));
        }
    }
    // Names are deduplicated before sorting, so each topic is listed once.
    names.removeDuplicates();
    return sorted_topic_files(names);
}

} // namespace dovrel::help
