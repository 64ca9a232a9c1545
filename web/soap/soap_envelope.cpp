#include "web/soap/soap_envelope.h"

#include "web/server/markup_escape.h"

namespace dovrel::web {

namespace {

std::string envelope_start() {
    return std::string(xml_declaration) + "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + envelope_namespace +
           "\" xmlns:xsi=\"" + instance_1999_namespace + "\" xmlns:xsd=\"" + schema_1999_namespace +
           "\" xmlns:SOAP-ENC=\"" + encoding_namespace + "\"";
}

// An element with children, or the empty-element form when there are none.
std::string element(const std::string& name, const std::string& content) {
    return content.empty() ? "<" + name + "/>" : "<" + name + ">" + content + "</" + name + ">";
}

// A text element keeps its open and close tags even when the text is empty.
std::string text_element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + escape_text(text) + "</" + name + ">";
}

Result<std::string> write_item(const SoapService& service, const std::string& element_name, const TypeRef& ref,
                               const SoapValue& value) {
    if (const ComplexType* type = service.find_type(ref.name)) {
        if (!value.is_record() && !(value.is_text() && value.text().empty())) {
            return make_error("value of " + element_name + " is no record of type " + ref.name);
        }
        auto content = write_record(service, *type, value);
        if (!content) {
            return content;
        }
        return element(element_name, *content);
    }
    if (!value.is_text()) {
        return make_error("value of " + element_name + " is no text of type " + ref.name);
    }
    return text_element(element_name, value.text());
}

} // namespace

Result<std::string> write_record(const SoapService& service, const ComplexType& type, const SoapValue& record) {
    std::string out;
    for (const auto& field : type.fields) {
        const SoapValue* value = record.find(field.name);
        if (!value) {
            continue;
        }
        TypeRef ref = parse_type_ref(field.type);
        std::string name = type.element_prefix + ":" + field.name;
        if (ref.array) {
            if (value->is_text() && value->text().empty()) {
                continue; // an empty array
            }
            if (!value->is_list()) {
                return make_error("value of " + name + " is no list");
            }
            for (const auto& item : value->items()) {
                auto written = write_item(service, name, ref, item);
                if (!written) {
                    return written;
                }
                out += *written;
            }
        } else {
            auto written = write_item(service, name, ref, *value);
            if (!written) {
                return written;
            }
            out += *written;
        }
    }
    return out;
}

Result<std::string> reply_envelope(const SoapService& service, const std::string& operation,
                                   const SoapValue& result) {
    const ComplexType* results = service.find_type(operation + "Results");
    if (!results) {
        return make_error("no operation " + operation);
    }
    SoapValue record = SoapValue::record();
    record.set(operation + "Result", result);
    auto content = write_record(service, *results, record);
    if (!content) {
        return content;
    }
    return envelope_start() + " xmlns:" + service.name() + "=\"" + escape_attribute(service.data_namespace()) +
           "\"><SOAP-ENV:Body>" + element(service.name() + ":" + operation + "Results", *content) +
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string fault_envelope(const SoapFault& fault) {
    return envelope_start() + "><SOAP-ENV:Body><SOAP-ENV:Fault>" + text_element("faultcode", "CLIENT") +
           text_element("faultstring", fault.faultstring) +
           "<detail><e:errorInfo xmlns:e=\"urn:TclErrorInfo\">" +
           text_element("errorCode", fault.error_code) + text_element("stackTrace", fault.stack_trace) +
           "</e:errorInfo></detail></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

HttpResponse fault_response(const SoapFault& fault) {
    HttpResponse response;
    response.status = 500;
    response.content_type = fault.content_type;
    response.body = fault_envelope(fault);
    return response;
}

} // namespace dovrel::web
