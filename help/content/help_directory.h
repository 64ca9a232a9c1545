#pragma once
// The help directory: the topic files ("<name>.wtx") and pictures that the viewer shows. It is the
// folder "dovrel/doc" of the executable's archive; tests and tools may use a plain folder instead.
// Paths are relative, with "/" between parts; a path that is absolute or climbs out ("..") is
// refused before anything is read.

#include "runtime/archive.h"
#include "runtime/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace dovrel::help {

// Where the help directory lies inside the archive.
inline constexpr const char* kArchiveHelpDir = "dovrel/doc";
// Largest topic or picture the viewer reads.
inline constexpr qsizetype kMaxHelpFile = 4 << 20;

// True for a relative path below the help directory: no leading "/", no "." or ".." parts, no
// empty parts, no backslashes or control characters.
bool is_help_path(const QString& path);

class HelpDirectory {
public:
    virtual ~HelpDirectory() = default;
    // The contents of a file below the help directory.
    virtual Result<QByteArray> read(const QString& path) const = 0;
    // The names of the topic files directly in the help directory ("about.wtx"), sorted.
    virtual QStringList topic_files() const = 0;
};

class FolderHelpDirectory : public HelpDirectory {
public:
    explicit FolderHelpDirectory(QString folder);
    Result<QByteArray> read(const QString& path) const override;
    QStringList topic_files() const override;

private:
    QString m_folder;
};

class ArchiveHelpDirectory : public HelpDirectory {
public:
    ArchiveHelpDirectory(std::shared_ptr<const archive::Archive> archive, std::string folder = kArchiveHelpDir);
    Result<QByteArray> read(const QString& path) const override;
    QStringList topic_files() const override;

private:
    std::shared_ptr<const archive::Archive> m_archive;
    std::string m_folder;
};

} // namespace dovrel::help
