#pragma once
// The WSDL 1.1 description of a service, written afresh for each request.

#include "web/server/http_exchange.h"
#include "web/server/url_dispatch.h"
#include "web/soap/soap_service.h"

#include <string>

namespace dovrel::web {

// The base address of the endpoint: "http://", then the request's Host header (the server's name when
// there is none), then ":" and the listening port when that value holds no colon and the port is not 80.
std::string self_address(const HttpRequest& request, const ServerContext& context);

// The host part of the endpoint address: the service's host option, or the self address for "%SELF%".
std::string endpoint_base(const SoapService& service, const HttpRequest& request, const ServerContext& context);

// endpoint_address: the full "location" of the SOAP port.
std::string wsdl_document(const SoapService& service, const std::string& endpoint_address);

// The service's complex type names in dictionary order, and its operation names likewise.
std::vector<std::string> sorted_type_names(const SoapService& service);
std::vector<std::string> sorted_operation_names(const SoapService& service);

} // namespace dovrel::web
