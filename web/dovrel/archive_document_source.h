#pragma once
// The web server's documents from a folder of the executable's archive (htdocs).

#include "runtime/archive.h"
#include "runtime/result.h"
#include "web/server/document_source.h"

#include <memory>
#include <string>

namespace dovrel::web::dovrel_soap {

class ArchiveDocumentSource : public DocumentSource {
public:
    ArchiveDocumentSource(std::shared_ptr<const archive::Archive> archive, std::string root);
    std::optional<std::string> read(const std::string& path, std::size_t max_size) const override;

    // The htdocs folder of the archive appended to the running executable.
    static Result<std::shared_ptr<const DocumentSource>> executable_htdocs();

private:
    std::shared_ptr<const archive::Archive> m_archive;
    std::string m_root;
};

} // namespace dovrel::web::dovrel_soap
