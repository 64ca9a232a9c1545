/*
 * Parses type references and recognises the XML Schema built-in type names. A reference loses at
 * most one "()" suffix, and the built-in check is an exact, case-sensitive linear search over a
 * fixed table.
 */
#include "web/soap/soap_types.h"

#include <array>
#include <algorithm>

namespace dovrel::web {

TypeRef parse_type_ref(std::string_view reference) {
    TypeRef ref;
    // "Message()" gives name "Message" and array true; "a()()" gives "a()" and array true; "()"
    // gives an empty name and array true.
    if (reference.size() >= 2 && reference.substr(reference.size() - 2) == "()") {
        ref.array = true;
        reference.remove_suffix(2);
    }
    ref.name = std::string(reference);
    return ref;
}

bool is_xsd_builtin_type(std::string_view name) {
    static constexpr std::array<std::string_view, 44> names{
        // primitive
        "string", "boolean", "decimal", "float", "double", "duration", "dateTime", "time", "date", "gYearMonth",
        "gYear", "gMonthDay", "gDay", "gMonth", "hexBinary", "base64Binary", "anyURI", "QName", "NOTATION",
        // derived
        "normalizedString", "token", "language", "NMTOKEN", "NMTOKENS", "Name", "NCName", "ID", "IDREF", "IDREFS",
        "ENTITY", "ENTITIES", "integer", "nonPositiveInteger", "negativeInteger", "long", "int", "short", "byte",
        "nonNegativeInteger", "unsignedLong", "unsignedInt", "unsignedShort", "unsignedByte", "positiveInteger"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace dovrel::web
