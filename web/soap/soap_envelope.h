#pragma once
// The reply and fault envelopes, byte for byte: the XML declaration with two blanks before
// "encoding", a line feed, then the document without any white space between elements.

#include "runtime/result.h"
#include "web/server/http_exchange.h"
#include "web/soap/soap_service.h"

#include <string>

namespace dovrel::web {

inline constexpr const char* xml_declaration = "<?xml version=\"1.0\"  encoding=\"utf-8\"?>\n";
inline constexpr const char* envelope_namespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* encoding_namespace = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char* schema_1999_namespace = "http://www.w3.org/1999/XMLSchema";
inline constexpr const char* instance_1999_namespace = "http://www.w3.org/1999/XMLSchema-instance";

// The reply to operation with its result value, written against <operation>Results. Fails when the
// value does not have the shape of its type (a record where text is due, for example).
Result<std::string> reply_envelope(const SoapService& service, const std::string& operation, const SoapValue& result);

// Writes record against type (fields in the type's order, absent fields skipped).
Result<std::string> write_record(const SoapService& service, const ComplexType& type, const SoapValue& record);

// Every failure of a SOAP request, as the client sees it.
struct SoapFault {
    std::string faultstring;
    std::string error_code;
    std::string stack_trace;              // empty for the client: traces go to the error log
    std::string content_type = "text/xml";
};

std::string fault_envelope(const SoapFault& fault);
// The one place where a fault becomes an HTTP response: status 500, faultcode "CLIENT".
HttpResponse fault_response(const SoapFault& fault);

} // namespace dovrel::web
