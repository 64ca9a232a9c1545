#pragma once
// A SOAP 1.1 service of document/literal style: its options, complex types and operations.
// Declared once while the web thread loads the service; read-only afterwards.
//
//   auto service = std::make_shared<SoapService>(ServiceOptions{.service = "DOVREL", ...});
//   service->define_type("Message", {{"text", "string", "Message text (body)"}, ...});
//   service->define_operation({.name = "sendMessage", .result_type = "unsignedInt", ...,
//                              .body = [](const std::vector<SoapValue>& args) -> Result<SoapValue> {...}});
//   install_soap_service(service, dispatch);   // description page, WSDL and endpoint
//
// Bodies run in the web thread, one at a time (see serialized()).
// An operation's body gets its arguments in declaration order (a missing argument arrives as empty
// text, an empty record or an empty list, by its type) and returns the result value: text for a
// simple type, a record for a complex type, a list for an array. A failure (an error Result, or an
// exception) is answered as a fault with the failure's message.

#include "runtime/result.h"
#include "web/soap/soap_types.h"
#include "web/soap/soap_value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrel::web {

class UrlDispatch;

struct ServiceOptions {
    std::string service;                                  // name, element prefix, last URL component
    std::string description;                              // one line: WSDL documentation, page row
    std::string htmlhead = "TclHttpd Based Web Services"; // title and heading of the description page
    std::string author;                                   // author line of the description page
    std::string host = "localhost";                       // "%SELF%": the address the request came to
    std::string datanamespace;                            // namespace of all the service's elements
    std::string prefix;                                   // URL prefix; empty: "/service/" + service
};

using OperationBody = std::function<Result<SoapValue>(const std::vector<SoapValue>& arguments)>;

struct OperationDecl {
    std::string name;
    std::string result_type;    // a type reference
    std::string result_comment;
    std::vector<FieldDecl> arguments;
    std::string documentation;  // HTML allowed; line breaks become <br>
    OperationBody body;
};

// How the page names the header check that accepts every call.
inline constexpr const char* accept_all_header_check = "::WS::Server::ok";

class SoapService {
public:
    explicit SoapService(ServiceOptions options);

    // Fails on an empty or repeated name.
    Status define_type(const std::string& name, std::vector<FieldDecl> fields);
    // Also declares the types <name>Request (the arguments) and <name>Results (one field <name>Result).
    Status define_operation(OperationDecl operation);

    const ServiceOptions& options() const { return m_options; }
    const std::string& name() const { return m_options.service; }
    const std::string& prefix() const { return m_options.prefix; }
    const std::string& data_namespace() const { return m_options.datanamespace; }

    const std::vector<ComplexType>& types() const { return m_types; }           // declaration order
    const std::vector<OperationDecl>& operations() const { return m_operations; } // declaration order
    const ComplexType* find_type(const std::string& name) const;
    const OperationDecl* find_operation(const std::string& name) const;
    bool is_complex(const std::string& type_name) const { return find_type(type_name) != nullptr; }

    // Operation bodies run one at a time under this lock. The service's entry points that other
    // threads call (relayed messages of the main thread) run under it too, so each is one event.
    template <typename Fn>
    auto serialized(Fn&& fn) const {
        std::lock_guard lock(m_serial);
        return fn();
    }

private:
    mutable std::mutex m_serial;
    ServiceOptions m_options;
    std::vector<ComplexType> m_types;
    std::vector<OperationDecl> m_operations;
};

// Installs the service's three prefixes: prefix (description page), prefix "/wsdl" and prefix "/op".
void install_soap_service(std::shared_ptr<const SoapService> service, UrlDispatch& dispatch);

} // namespace dovrel::web
