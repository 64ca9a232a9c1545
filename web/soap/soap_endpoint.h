#pragma once
// The SOAP endpoint: decode the request, run the operation, answer with the reply or a fault.

#include "web/server/url_dispatch.h"
#include "web/soap/soap_service.h"

namespace dovrel::web {

// A body that is no well-formed XML gets the web server's generic error (500, an HTML page) and an
// error-log entry; every other failure is a fault. A failing operation's trace goes to the error log.
HttpResponse handle_soap_request(const SoapService& service, const HttpRequest& request,
                                 const ServerContext& context);

} // namespace dovrel::web
