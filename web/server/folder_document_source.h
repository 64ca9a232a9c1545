#pragma once
// Documents from a folder of the file system (tests, and a developer's tree).

#include "web/server/document_source.h"

namespace dovrel::web {

class FolderDocumentSource : public DocumentSource {
public:
    explicit FolderDocumentSource(std::string root) : m_root(std::move(root)) {}
    std::optional<std::string> read(const std::string& path, std::size_t max_size) const override;

private:
    std::string m_root;
};

} // namespace dovrel::web
