/*
 * Connects a SoapService to the URL dispatch and answers its calls. install_soap_service adds
 * three prefixes whose handlers share the service through a shared_ptr: the prefix itself for the
 * description page, "/wsdl" for the WSDL, and "/op" for calls. handle_soap_request decodes the
 * body, turns each decoding problem into an HTML error or a fault, runs the operation body through
 * service.serialized, and sends either the reply envelope or a fault, logging the failures of the
 * operation itself.
 */
#include "web/soap/soap_endpoint.h"

#include "web/server/error_pages.h"
#include "web/soap/description_page.h"
#include "web/soap/soap_envelope.h"
#include "web/soap/soap_request.h"
#include "web/soap/wsdl_writer.h"

#include <atomic>

namespace dovrel::web {

namespace {

// Names the parsed request in the malformed-request fault, so that the error log can be matched.
std::string request_identifier() {
    // The counter is shared by every service and request and is atomic, so concurrent callers get
    // distinct numbers; the first id is "request1".
    static std::atomic<unsigned long> counter{0};
    return "request" + std::to_string(++counter);
}

HttpResponse operation_fault(const SoapService& service, const std::string& operation, const std::string& message,
                             const ServerContext& context) {
    // The trace names where the failure arose; the client sees only the message.
    context.log_error("SOAP " + service.name() + " operation " + operation + " failed: " + message +
                      "\n    while executing operation " + operation + " of service " + service.name());
    // The fault carries the plain message, the error code NONE and an empty stack trace.
    return fault_response({message, "NONE", "", "text/xml; charset=UTF-8"});
}

} // namespace

HttpResponse handle_soap_request(const SoapService& service, const HttpRequest& request,
                                 const ServerContext& context) {
    DecodeOutcome outcome = decode_request(service, request.body);
    if (auto* problem = std::get_if<RequestProblem>(&outcome)) {
        switch (problem->kind) {
        // Only a body that is no XML is logged and gets the HTML 500 page; the other problems are
        // answered with faults of type "text/xml" and no log entry.
        case RequestProblem::Kind::NotXml:
            context.log_error(request.method + " " + request.path + ": " + problem->name);
            return server_error_response(request.path, problem->name);
        case RequestProblem::Kind::Malformed:
            return fault_response({"Malformed Request -- not understood '" + problem->name + "'",
                                   "Server MALFORMED_REQUEST " + request_identifier(), "", "text/xml"});
        case RequestProblem::Kind::UnknownMethod:
            return fault_response({"Method " + problem->name + " not found", "Server UNKNOWN_METHOD " + problem->name,
                                   "", "text/xml"});
        case RequestProblem::Kind::Duplicate:
            return fault_response({"Element '" + problem->name + "' given more than once",
                                   "Server DUPLICATE_ELEMENT " + problem->name, "", "text/xml"});
        }
    }
    const auto& decoded = std::get<DecodedRequest>(outcome);
    // operation is used without a check, so decode_request must name only operations the service
    // has.
    const OperationDecl* operation = service.find_operation(decoded.operation);
    // The result starts as an error, so an operation without a body ends in the fault "operation
    // has no body".
    Result<SoapValue> result = make_error("operation has no body");
    try {
        if (operation->body) {
            // The body runs through serialized; an exception it throws becomes the error text of
            // the fault.
            result = service.serialized([&] { return operation->body(decoded.arguments); });
        }
    } catch (const std::exception& failure) {
        result = make_error(failure.what());
    }
    if (!result) {
        return operation_fault(service, decoded.operation, result.error(), context);
    }
    auto envelope = reply_envelope(service, decoded.operation, *result);
    // A result that does not fit the declared result types fails here and becomes a fault as well.
    if (!envelope) {
        return operation_fault(service, decoded.operation, envelope.error(), context);
    }
    HttpResponse response;
    response.content_type = "text/xml; charset=UTF-8";
    response.body = std::move(*envelope);
    return response;
}

void install_soap_service(std::shared_ptr<const SoapService> service, UrlDispatch& dispatch) {
    dispatch.add(service->prefix(), [service](const HttpRequest&, const ServerContext&) {
        HttpResponse response;
        response.content_type = "text/html; charset=utf-8";
        response.body = description_page(*service);
        return response;
    });
    dispatch.add(service->prefix() + "/wsdl", [service](const HttpRequest& request, const ServerContext& context) {
        HttpResponse response;
        response.content_type = "text/xml";
        // The endpoint address is built from the request and ends in "/op", the prefix of the
        // third handler below.
        response.body = wsdl_document(*service, endpoint_base(*service, request, context) + service->prefix() + "/op");
        return response;
    });
    dispatch.add(service->prefix() + "/op", [service](const HttpRequest& request, const ServerContext& context) {
        return handle_soap_request(*service, request, context);
    });
}

} // namespace dovrel::web
