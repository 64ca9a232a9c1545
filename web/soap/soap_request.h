#pragma once
// Decoding a request envelope: the operation named by the Body's element and its arguments.
//
// The document must be the SOAP 1.1 envelope; the request element is the Body's only element, its
// local name the operation name followed by "Request". Arguments are the request element's children
// named after them in the data namespace. Fields of a complex value are found, first rule wins: in the
// data namespace; in the namespace the service's prefix is bound to at the element; in no namespace;
// by the name as written (prefix ":" field, or the bare field) in any namespace.

#include "web/soap/soap_service.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dovrel::web {

struct DecodedRequest {
    std::string operation;
    std::vector<SoapValue> arguments; // declaration order
};

struct RequestProblem {
    enum class Kind {
        NotXml,        // not well-formed, or carries a DTD: the web server's generic error
        Malformed,     // no single Body element, or its name does not end in "Request"
        UnknownMethod, // no such operation
        Duplicate,     // a single-valued argument or field given more than once
    };
    Kind kind;
    std::string name; // local name, operation name, element name, or the parser's message
};

using DecodeOutcome = std::variant<DecodedRequest, RequestProblem>;

// body_limit bounds the size accepted (the server's body limit applies before this).
DecodeOutcome decode_request(const SoapService& service, std::string_view body,
                             std::size_t body_limit = 1024 * 1024);

} // namespace dovrel::web
