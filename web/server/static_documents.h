#pragma once
// The handler for the document root: "/" and every path not taken by a longer prefix.
// A path ending in "/" names its folder's index file (the first of index.tml, index.html,
// index.shtml, index.thtml, index.htm, index.subst that exists). Documents are typed by extension.

#include "web/server/document_source.h"
#include "web/server/url_dispatch.h"

#include <memory>
#include <string>

namespace dovrel::web {

// The content type of a document, from its file name's extension ("text/html", "application/zip").
std::string mime_type_for(const std::string& path);

// The path below the document root ("index.html", "sub/"), or nothing when the request path
// leaves the root or carries a component the server refuses ("..", ".", NUL, backslash).
std::optional<std::string> document_path(const std::string& request_path);

Handler static_documents_handler(std::shared_ptr<const DocumentSource> source, std::size_t max_document_size);

} // namespace dovrel::web
