/*
 * Writes the WSDL document and the endpoint address. wsdl_document builds one string in the order
 * types, messages, portType, binding, service, with types and operations in dictionary order, so
 * the output does not depend on declaration order. The service name serves as the prefix bound to
 * the data namespace, and every attribute value passes through attr, which escapes it.
 */
#include "web/soap/wsdl_writer.h"

#include "web/server/markup_escape.h"
#include "runtime/dictionary_order.h"
#include "web/soap/soap_envelope.h"

namespace dovrel::web {

std::string self_address(const HttpRequest& request, const ServerContext& context) {
    // The Host header is used only when present and non-empty; otherwise the server's name.
    std::string host = request.has_host && !request.host.empty() ? request.host : context.server_name;
    if (host.find(':') == std::string::npos && context.port != 80) {
        host += ":" + std::to_string(context.port);
    }
    return "http://" + host;
}

std::string endpoint_base(const SoapService& service, const HttpRequest& request, const ServerContext& context) {
    const std::string& host = service.options().host;
    return host == "%SELF%" ? self_address(request, context) : "http://" + host;
}

std::vector<std::string> sorted_type_names(const SoapService& service) {
    std::vector<std::string> names;
    for (const auto& type : service.types()) {
        names.push_back(type.name);
    }
    tcl::dictionary_sort(names);
    return names;
}

std::vector<std::string> sorted_operation_names(const SoapService& service) {
    std::vector<std::string> names;
    for (const auto& operation : service.operations()) {
        names.push_back(operation.name);
    }
    tcl::dictionary_sort(names);
    return names;
}

namespace {

// Starts with a blank so attributes can be concatenated directly after a tag name.
std::string attr(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + escape_attribute(value) + "\"";
}

} // namespace

std::string wsdl_document(const SoapService& service, const std::string& endpoint_address) {
    const std::string& s = service.name();
    const std::string& tns = service.data_namespace();
    // The same declaration as the reply and fault envelopes.
    std::string out = xml_declaration;
    out += "<definitions" + attr("xmlns", "http://schemas.xmlsoap.org/wsdl/") +
           attr("xmlns:http", "http://schemas.xmlsoap.org/wsdl/http/") +
           attr("xmlns:mime", "http://schemas.xmlsoap.org/wsdl/mime/") +
           attr("xmlns:s", "http://www.w3.org/2001/XMLSchema") +
           attr("xmlns:soap", "http://schemas.xmlsoap.org/wsdl/soap/") + attr("xmlns:soapenc", encoding_namespace) +
           attr("xmlns:" + s, tns) + attr("targetNamespace", tns) + ">";

    out += "<types><s:schema" + attr("elementFormDefault", "qualified") + attr("targetNamespace", tns) + ">";
    for (const auto& name : sorted_type_names(service)) {
        // Never null here, since every name came from service.types().
        const ComplexType* type = service.find_type(name);
        out += "<s:element" + attr("name", name) + attr("type", s + ":" + name) + "/>";
        out += "<s:complexType" + attr("name", name) + ">";
        // A type with no fields is written as an empty sequence element.
        if (type->fields.empty()) {
            out += "<s:sequence/>";
        } else {
            out += "<s:sequence>";
            for (const auto& field : type->fields) {
                TypeRef ref = parse_type_ref(field.type);
                // Declared types get the service prefix; any other name is written as an XML
                // Schema type. With Message declared, "Message()" becomes type "svc:Message" with
                // maxOccurs "unbounded".
                std::string type_name = (service.is_complex(ref.name) ? s + ":" : std::string("s:")) + ref.name;
                out += "<s:element" + attr("maxOccurs", ref.array ? "unbounded" : "1") + attr("minOccurs", "1") +
                       attr("name", field.name) + attr("type", type_name) + "/>";
            }
            out += "</s:sequence>";
        }
        out += "</s:complexType>";
    }
    out += "</s:schema></types>";

    std::vector<std::string> operations = sorted_operation_names(service);
    // Each operation gets an In message whose part is its Request element and an Out message whose
    // part is its Results element.
    for (const auto& op : operations) {
        out += "<message" + attr("name", op + "In") + "><part" + attr("name", "parameters") +
               attr("element", s + ":" + op + "Request") + "/></message>";
        out += "<message" + attr("name", op + "Out") + "><part" + attr("name", "parameters") +
               attr("element", s + ":" + op + "Results") + "/></message>";
    }

    out += "<portType" + attr("name", s + "Soap") + ">";
    for (const auto& op : operations) {
        out += "<operation" + attr("name", op) + "><input" + attr("message", s + ":" + op + "In") + "/><output" +
               attr("message", s + ":" + op + "Out") + "/></operation>";
    }
    out += "</portType>";

    out += "<binding" + attr("name", s + "Soap") + attr("type", s + ":" + s + "Soap") + "><soap:binding" +
           attr("style", "document") + attr("transport", "http://schemas.xmlsoap.org/soap/http") + "/>";
    for (const auto& op : operations) {
        // The soapAction is the service name, a colon and the operation name.
        out += "<operation" + attr("name", op) + "><soap:operation" + attr("soapAction", s + ":" + op) +
               attr("style", "document") + "/><input><soap:body" + attr("use", "literal") +
               "/></input><output><soap:body" + attr("use", "literal") + "/></output></operation>";
    }
    out += "</binding>";

    // The description is text-escaped, since it is element content rather than an attribute.
    out += "<service" + attr("name", s) + "><documentation>" + escape_text(service.options().description) +
           "</documentation><port" + attr("name", s + "Soap") + attr("binding", s + ":" + s + "Soap") +
           "><soap:address" + attr("location", endpoint_address) + "/></port></service>";
    out += "</definitions>";
    return out;
}

} // namespace dovrel::web
