#pragma once
// Type references and complex types of a SOAP service.
//
// A type reference is a type name, optionally followed by "()" for an array of it. A name that the
// service declared as a complex type is complex; any other name is simple (its value is untyped text),
// and the XML Schema built-in names are the simple types the WSDL and the description page know.

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::web {

struct TypeRef {
    std::string name; // without "()"
    bool array = false;
};

TypeRef parse_type_ref(std::string_view reference);

// One of the 44 built-in datatypes of XML Schema 1.0 Part 2 (19 primitive, 25 derived).
bool is_xsd_builtin_type(std::string_view name);

struct FieldDecl {
    std::string name;
    std::string type;    // a type reference
    std::string comment; // description text (HTML allowed)
};

struct ComplexType {
    std::string name;
    std::vector<FieldDecl> fields;
    std::string element_prefix; // the service name: fields are written as prefix ":" field
};

} // namespace dovrel::web
