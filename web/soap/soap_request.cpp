/*
 * Decodes a SOAP request body into an operation name and its argument values, or into a
 * RequestProblem that says why it could not. decode_request parses the body with libxml2 into a
 * document owned by DocPtr, gathers the element children of the Envelope's Body, and takes the
 * operation name from the single request element. For each declared argument a Decoder finds the
 * matching elements and converts them by the argument's type reference, recursing through record
 * and find_field for complex types. A repeated single-valued element throws DuplicateElement
 * inside the Decoder, and decode_request catches it and reports Kind::Duplicate.
 */
#include "web/soap/soap_request.h"

#include "web/soap/soap_envelope.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>

namespace dovrel::web {

namespace {

// Lets the unique_ptr release the parsed document with xmlFreeDoc, so every early return of
// decode_request frees it.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Maps a null libxml2 string to empty text, so callers can compare names and hrefs without null
// checks.
std::string str(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Matches on local name and namespace URI, not on the prefix; an element with no namespace never
// matches.
bool named(const xmlNode* node, const char* local, const char* ns) {
    return node->type == XML_ELEMENT_NODE && str(node->name) == local && node->ns && str(node->ns->href) == ns;
}

// Skips text, comment and other non-element nodes, keeping document order.
std::vector<xmlNode*> element_children(xmlNode* parent) {
    std::vector<xmlNode*> out;
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            out.push_back(child);
        }
    }
    return out;
}

// xmlNodeGetContent returns an allocated copy of all descendant text, so it is freed after being
// copied; for an element with child elements the result is their text joined together.
std::string text_content(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = str(content);
    xmlFree(content);
    return text;
}

// Thrown inside the decoder only, turned into a RequestProblem at its top.
struct DuplicateElement {
    // The argument or field name that occurred more than once; it becomes the RequestProblem's
    // name.
    std::string name;
};

// Reads elements against the service's declared types. It keeps only a reference to the service,
// which must outlive it.
class Decoder {
public:
    explicit Decoder(const SoapService& service) : m_service(service) {}

    // The value for an argument or field with no element. For example, with Message declared
    // complex, "Message()" gives an empty list, "Message" an empty record and "string" empty text.
    SoapValue empty_value(const TypeRef& ref) const {
        if (ref.array) {
            return SoapValue::list();
        }
        return m_service.is_complex(ref.name) ? SoapValue::record() : SoapValue();
    }

    // Converts the elements found for one argument or field.
    SoapValue convert(const std::vector<xmlNode*>& found, const TypeRef& ref, const std::string& name) const {
        if (found.empty()) {
            return empty_value(ref);
        }
        // A null result means a simple type, so each element is read as text; otherwise each
        // element is read as a record of that type.
        const ComplexType* type = m_service.find_type(ref.name);
        // An array accepts any number of elements, appended in document order, so duplicates are
        // only an error for single values.
        if (ref.array) {
            SoapValue list = SoapValue::list();
            for (xmlNode* node : found) {
                list.append(type ? record(node, *type) : SoapValue(text_content(node)));
            }
            return list;
        }
        if (found.size() > 1) {
            throw DuplicateElement{name};
        }
        return type ? record(found.front(), *type) : SoapValue(text_content(found.front()));
    }

    // Fields are looked up in the type's declaration order and only found fields are set, so the
    // record holds no entry for an absent field. Nested complex fields recurse through convert.
    SoapValue record(xmlNode* element, const ComplexType& type) const {
        SoapValue value = SoapValue::record();
        for (const auto& field : type.fields) {
            std::vector<xmlNode*> found = find_field(element, type.element_prefix, field.name);
            if (!found.empty()) {
                value.set(field.name, convert(found, parse_type_ref(field.type), field.name));
            }
        }
        return value;
    }

    // With a null href only children with no namespace, or an empty namespace URI, match;
    // otherwise the URI must be equal.
    std::vector<xmlNode*> children_in(xmlNode* element, const std::string& local, const xmlChar* href) const {
        std::vector<xmlNode*> out;
        for (xmlNode* child : element_children(element)) {
            if (str(child->name) != local) {
                continue;
            }
            bool no_namespace = !child->ns || !child->ns->href || !*child->ns->href;
            if (href ? (!no_namespace && xmlStrEqual(child->ns->href, href)) : no_namespace) {
                out.push_back(child);
            }
        }
        return out;
    }

    std::vector<xmlNode*> find_field(xmlNode* element, const std::string& prefix, const std::string& field) const {
        const auto* data_ns = reinterpret_cast<const xmlChar*>(m_service.data_namespace().c_str());
        if (auto found = children_in(element, field, data_ns); !found.empty()) {
            return found;
        }
        // xmlSearchNs resolves the prefix in scope at this element, including bindings on its
        // ancestors; when the prefix is unbound this rule is skipped.
        if (xmlNs* bound = xmlSearchNs(element->doc, element, reinterpret_cast<const xmlChar*>(prefix.c_str()))) {
            if (auto found = children_in(element, field, bound->href); !found.empty()) {
                return found;
            }
        }
        if (auto found = children_in(element, field, nullptr); !found.empty()) {
            return found;
        }
        // The last rule compares the name as written. With prefix "svc" and field "text", an
        // element written "svc:text" or "text" matches whatever its namespace. Only the first such
        // child is returned, even for an array field.
        for (xmlNode* child : element_children(element)) {
            std::string written = (child->ns && child->ns->prefix ? str(child->ns->prefix) + ":" : "") +
                                  str(child->name);
            if (written == prefix + ":" + field || written == field) {
                return {child};
            }
        }
        return {};
    }

    // Arguments are looked for only in the data namespace, unlike fields, which have three
    // fallbacks.
    std::vector<xmlNode*> arguments_named(xmlNode* request, const std::string& name) const {
        return children_in(request, name, reinterpret_cast<const xmlChar*>(m_service.data_namespace().c_str()));
    }

private:
    const SoapService& m_service;
};

std::string parser_message() {
    const xmlError* error = xmlGetLastError();
    std::string text = error && error->message ? error->message : "not well-formed XML";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    if (error) {
        text += " (line " + std::to_string(error->line) + ")";
    }
    return text;
}

} // namespace

DecodeOutcome decode_request(const SoapService& service, std::string_view body, std::size_t body_limit) {
    using Kind = RequestProblem::Kind;
    // The size is checked before any parsing and is reported as NotXml with the limit in the
    // message.
    if (body.size() > body_limit) {
        return RequestProblem{Kind::NotXml, "request larger than " + std::to_string(body_limit) + " bytes"};
    }
    // Clears any earlier error, so parser_message describes only this parse.
    xmlResetLastError();
    // No network, no DTD loading, no entity substitution; errors are read back, not printed.
    DocPtr doc(xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // An empty body is named as such instead of reporting the parser's message.
    if (!doc) {
        return RequestProblem{Kind::NotXml, body.empty() ? "empty request body" : parser_message()};
    }
    // intSubset is set when the document has a DOCTYPE; it is rejected even though the parser
    // loaded nothing from it.
    if (doc->intSubset) {
        return RequestProblem{Kind::NotXml, "a SOAP message must not contain a document type declaration"};
    }
    // Children of every Body element are collected; when the root is not an Envelope, requests
    // stays empty.
    xmlNode* root = xmlDocGetRootElement(doc.get());
    std::vector<xmlNode*> requests;
    if (root && named(root, "Envelope", envelope_namespace)) {
        for (xmlNode* part : element_children(root)) {
            if (named(part, "Body", envelope_namespace)) {
                auto children = element_children(part);
                requests.insert(requests.end(), children.begin(), children.end());
            }
        }
    }
    static const std::string suffix = "Request";
    // None or several request elements give Malformed, naming them joined by blanks ("aRequest
    // bRequest"), or naming nothing when there are none.
    if (requests.size() != 1) {
        std::string names;
        for (xmlNode* node : requests) {
            names += (names.empty() ? "" : " ") + str(node->name);
        }
        return RequestProblem{Kind::Malformed, names};
    }
    std::string local = str(requests.front()->name);
    // A local name of exactly "Request" passes this check and leaves an empty operation name;
    // define_operation refuses empty names, so that case ends as UnknownMethod.
    if (local.size() < suffix.size() || local.compare(local.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return RequestProblem{Kind::Malformed, local};
    }
    std::string operation_name = local.substr(0, local.size() - suffix.size());
    const OperationDecl* operation = service.find_operation(operation_name);
    if (!operation) {
        return RequestProblem{Kind::UnknownMethod, operation_name};
    }
    Decoder decoder(service);
    DecodedRequest decoded{operation_name, {}};
    try {
        // Arguments are decoded in declaration order, and an argument with no element becomes its
        // empty value by type.
        for (const auto& argument : operation->arguments) {
            decoded.arguments.push_back(decoder.convert(decoder.arguments_named(requests.front(), argument.name),
                                                        parse_type_ref(argument.type), argument.name));
        }
    } catch (const DuplicateElement& duplicate) {
        // Covers a duplicate at any depth, since record and convert recurse without catching.
        return RequestProblem{Kind::Duplicate, duplicate.name};
    }
    return decoded;
}

} // namespace dovrel::web
