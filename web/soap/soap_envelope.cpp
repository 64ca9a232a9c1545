/*
 * Writes SOAP envelopes as text: replies built from a service's complex types and a SoapValue
 * tree, and faults. Writing goes through XmlOut, so reply_envelope runs the same recursive
 * write_reply, write_record and write_item pass twice, first only counting bytes and then
 * appending into a string reserved to that size; both passes must write the same output.
 * write_item writes a nested element when the type name is one of the service's complex types and
 * a text element otherwise; write_record follows the declared fields in order, skips absent ones
 * and repeats the element for each array item.
 */
#include "web/soap/soap_envelope.h"

#include "web/server/markup_escape.h"

namespace dovrel::web {

namespace {

std::string envelope_start() {
    // The Envelope tag is left open: write_reply adds the service's namespace before closing it,
    // fault_envelope closes it at once.
    return std::string(xml_declaration) + "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + envelope_namespace +
           "\" xmlns:xsi=\"" + instance_1999_namespace + "\" xmlns:xsd=\"" + schema_1999_namespace +
           "\" xmlns:SOAP-ENC=\"" + encoding_namespace + "\"";
}

// Where the XML goes: either appended to a text, or only counted, so that a reply is measured first
// and then written into a string of exactly its size (a reply of many megabytes then needs no
// growing copies).
class XmlOut {
public:
    explicit XmlOut(std::string* text) : m_text(text) {}
    // In counting mode nothing is stored; only the length is added.
    void add(std::string_view part) {
        if (m_text) m_text->append(part);
        else m_size += part.size();
    }
    size_t size() const { return m_text ? m_text->size() : m_size; }
    // Takes back output already written; in counting mode it sets the count, so both passes undo
    // the same bytes.
    void cut_to(size_t size) {
        if (m_text) m_text->resize(size);
        else m_size = size;
    }

private:
    std::string* m_text;
    size_t m_size = 0;
};

// A text element keeps its open and close tags even when the text is empty.
void text_element(XmlOut& out, const std::string& name, const std::string& text) {
    out.add("<");
    out.add(name);
    out.add(">");
    out.add(escape_text(text));
    out.add("</");
    out.add(name);
    out.add(">");
}

std::string text_element(const std::string& name, const std::string& text) {
    std::string written;
    XmlOut out(&written);
    text_element(out, name, text);
    return written;
}

Status write_record(XmlOut& out, const SoapService& service, const ComplexType& type, const SoapValue& record);

Status write_item(XmlOut& out, const SoapService& service, const std::string& element_name, const TypeRef& ref,
                  const SoapValue& value) {
    if (const ComplexType* type = service.find_type(ref.name)) {
        // An empty text is accepted in place of a record.
        if (!value.is_record() && !(value.is_text() && value.text().empty())) {
            return make_error("value of " + element_name + " is no record of type " + ref.name);
        }
        // An element with children, or the empty-element form when there are none.
        const size_t start = out.size();
        out.add("<");
        out.add(element_name);
        out.add(">");
        const size_t content = out.size();
        if (auto written = write_record(out, service, *type, value); !written) return written;
        if (out.size() == content) {
            out.cut_to(start);
            out.add("<");
            out.add(element_name);
            out.add("/>");
        } else {
            out.add("</");
            out.add(element_name);
            out.add(">");
        }
        return ok_status();
    }
    // Any type name the service does not declare is written as text.
    if (!value.is_text()) {
        return make_error("value of " + element_name + " is no text of type " + ref.name);
    }
    text_element(out, element_name, value.text());
    return ok_status();
}

Status write_record(XmlOut& out, const SoapService& service, const ComplexType& type, const SoapValue& record) {
    for (const auto& field : type.fields) {
        // A field absent from the value writes nothing; the order is that of type.fields, not of
        // the record.
        const SoapValue* value = record.find(field.name);
        if (!value) {
            continue;
        }
        TypeRef ref = parse_type_ref(field.type);
        // Each field's element is qualified with its type's element prefix.
        std::string name = type.element_prefix + ":" + field.name;
        if (ref.array) {
            // An empty text stands for an empty array; otherwise each item becomes an element of
            // the same name, with no wrapper around them.
            if (value->is_text() && value->text().empty()) {
                continue; // an empty array
            }
            if (!value->is_list()) {
                return make_error("value of " + name + " is no list");
            }
            for (size_t i = 0, count = value->item_count(); i < count; ++i) {
                if (auto written = write_item(out, service, name, ref, value->item(i)); !written) return written;
            }
        } else {
            if (auto written = write_item(out, service, name, ref, *value); !written) return written;
        }
    }
    return ok_status();
}

// The envelope around the <operation>Results element.
Status write_reply(XmlOut& out, const SoapService& service, const std::string& operation, const SoapValue& record) {
    out.add(envelope_start());
    out.add(" xmlns:");
    out.add(service.name());
    out.add("=\"");
    out.add(escape_attribute(service.data_namespace()));
    out.add("\"><SOAP-ENV:Body>");
    // The whole reply is written as a record of type <operation>Results.
    const TypeRef whole{operation + "Results", false};
    if (auto written = write_item(out, service, service.name() + ":" + operation + "Results", whole, record); !written) {
        return written;
    }
    out.add("</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    return ok_status();
}

} // namespace

Result<std::string> write_record(const SoapService& service, const ComplexType& type, const SoapValue& record) {
    std::string text;
    XmlOut out(&text);
    if (auto written = write_record(out, service, type, record); !written) return make_error(written.error());
    return text;
}

Result<std::string> reply_envelope(const SoapService& service, const std::string& operation,
                                   const SoapValue& result) {
    // The Results type is checked first, so an unknown operation fails before anything is written.
    if (!service.find_type(operation + "Results")) {
        return make_error("no operation " + operation);
    }
    SoapValue record = SoapValue::record();
    // The result becomes the single field <operation>Result of that record.
    record.set(operation + "Result", result);
    // Measured first, then written into a text of exactly that size.
    XmlOut counter(nullptr);
    // A value that does not fit its types fails in this counting pass, before any text is
    // allocated.
    if (auto measured = write_reply(counter, service, operation, record); !measured) {
        return make_error(measured.error());
    }
    std::string text;
    // The string is reserved to the measured size, so the second pass appends without
    // reallocating.
    text.reserve(counter.size());
    XmlOut out(&text);
    if (auto written = write_reply(out, service, operation, record); !written) {
        return make_error(written.error());
    }
    return text;
}

std::string fault_envelope(const SoapFault& fault) {
    // The fault code is CLIENT for every fault; the error code and stack trace go into the
    // detail's errorInfo element.
    return envelope_start() + "><SOAP-ENV:Body><SOAP-ENV:Fault>" + text_element("faultcode", "CLIENT") +
           text_element("faultstring", fault.faultstring) +
           "<detail><e:errorInfo xmlns:e=\"urn:TclErrorInfo\">" +
           text_element("errorCode", fault.error_code) + text_element("stackTrace", fault.stack_trace) +
           "</e:errorInfo></detail></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

HttpResponse fault_response(const SoapFault& fault) {
    HttpResponse response;
    // Every fault is answered with status 500, with the content type the fault names.
    response.status = 500;
    response.content_type = fault.content_type;
    response.body = fault_envelope(fault);
    return response;
}

} // namespace dovrel::web
