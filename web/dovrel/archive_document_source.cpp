/*
 * Serves web documents out of a folder inside an archive. Each read joins the path to that folder,
 * checks the archive entry, then reads it whole, and gives nothing for anything it cannot or will
 * not serve. executable_htdocs roots the archive of the running executable at htdocs.
 */
#include "web/dovrel/archive_document_source.h"

#include "runtime/kit_path.h"

namespace dovrel::web::dovrel_soap {

ArchiveDocumentSource::ArchiveDocumentSource(std::shared_ptr<const archive::Archive> archive, std::string root)
    : m_archive(std::move(archive)), m_root(std::move(root)) {}

std::optional<std::string> ArchiveDocumentSource::read(const std::string& path, std::size_t max_size) const {
    const std::string full = m_root.empty() ? path : m_root + "/" + path;
    auto entry = m_archive->stat(full);
    // Directories and entries over max_size give nothing, and the size is checked before any byte
    // is read.
    if (!entry || entry->is_dir || entry->size > max_size) return std::nullopt;
    auto bytes = m_archive->read_file(full, max_size);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

Result<std::shared_ptr<const DocumentSource>> ArchiveDocumentSource::executable_htdocs() {
    auto opened = archive::Archive::open(kit::kit_path());
    if (!opened) return make_error(opened.error());
    return std::shared_ptr<const DocumentSource>(std::make_shared<ArchiveDocumentSource>(*opened, "htdocs"));
}

} // namespace dovrel::web::dovrel_soap
