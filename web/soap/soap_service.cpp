/*
 * Holds the service's declarations. The constructor fills a default URL prefix and initialises
 * libxml2; define_type and define_operation append to vectors that find_type and find_operation
 * search linearly. Declaring an operation also declares its Request and Results types, which the
 * request decoder and the WSDL writer look up by name.
 */
#include "web/soap/soap_service.h"

#include <libxml/parser.h>

namespace dovrel::web {

SoapService::SoapService(ServiceOptions options) : m_options(std::move(options)) {
    // For example, service "svc" with no prefix gets "/service/svc".
    if (m_options.prefix.empty()) {
        m_options.prefix = "/service/" + m_options.service;
    }
    // libxml2's global set-up, before the web thread parses anything.
    xmlInitParser();
}

Status SoapService::define_type(const std::string& name, std::vector<FieldDecl> fields) {
    // Names are unique across all types, including the Request and Results types that operations
    // add.
    if (name.empty() || find_type(name)) {
        return make_error("type \"" + name + "\" is empty or already declared");
    }
    // The element prefix of every type is the service name.
    m_types.push_back({name, std::move(fields), m_options.service});
    return ok_status();
}

Status SoapService::define_operation(OperationDecl operation) {
    if (operation.name.empty() || find_operation(operation.name)) {
        return make_error("operation \"" + operation.name + "\" is empty or already declared");
    }
    // The Request type is declared first, then Results; the operation is stored only when both
    // succeed.
    if (auto request = define_type(operation.name + "Request", operation.arguments); !request) {
        return request;
    }
    if (auto results = define_type(operation.name + "Results", {{operation.name + "Result", operation.result_type,
                                                                 operation.result_comment}});
        !results) {
        return results;
    }
    m_operations.push_back(std::move(operation));
    return ok_status();
}

const ComplexType* SoapService::find_type(const std::string& name) const {
    for (const auto& type : m_types) {
        if (type.name == name) {
            return &type;
        }
    }
    return nullptr;
}

const OperationDecl* SoapService::find_operation(const std::string& name) const {
    for (const auto& operation : m_operations) {
        if (operation.name == name) {
            return &operation;
        }
    }
    return nullptr;
}

} // namespace dovrel::web
