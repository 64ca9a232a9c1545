#pragma once
// A small service on the SOAP framework for the tests: echo operations, a list, and failures.

#include "web/soap/soap_service.h"

#include <memory>

namespace dovrel::web::test {

inline constexpr const char* test_namespace = "http://dovrel.test/dovrel/soap";

// Service "DOVREL" with type Message (the six message fields) and the operations echoText(text),
// echoMessage(message), listMessages(count) -> Message(), failing(), throwing(), badShape(), nothing().
std::shared_ptr<SoapService> make_test_service();

} // namespace dovrel::web::test
