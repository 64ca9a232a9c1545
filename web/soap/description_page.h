#pragma once
// The HTML page that describes a service, its operations and types for people.
// Option values are escaped; documentation texts and comments are the service's own HTML.

#include "web/soap/soap_service.h"

#include <string>

namespace dovrel::web {

std::string description_page(const SoapService& service);

} // namespace dovrel::web
