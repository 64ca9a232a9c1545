/*
 * Renders a service's human-readable HTML page as one string: a head with the title and
 * description, a table of the service options, a list of operations, each operation's inputs and
 * return type, the custom types with their field tables, and a simple-types section with no
 * entries. Operation headings carry "op_" ids and custom-type headings "type_" ids; the list of
 * operations and type_cell link to those ids, so the id schemes must match. Every section ends
 * with the menu of anchors. Option values are escaped, while documentation and field and result
 * comments go in unescaped as HTML.
 */
#include "web/soap/description_page.h"

#include "runtime/dictionary_order.h"
#include "web/server/markup_escape.h"
#include "web/soap/wsdl_writer.h"

#include <algorithm>

namespace dovrel::web {

namespace {

// Inserts "<br>" before each newline: "a\nb" becomes "a<br>\nb". The newline is appended first, so
// out.size() - 1 is its position.
std::string with_line_breaks(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') {
            out.insert(out.size() - 1, "<br>");
        }
    }
    return out;
}

std::string menu() {
    return "<p align=\"center\"><a href=\"#TOC\">List of Operations</a> | <a href=\"#OperDetails\">Operation "
           "Details</a> | <a href=\"#SimpleTypeDetails\">Simple Types</a> | <a href=\"#CustomTypeDetails\">Custom "
           "Types</a></p>\n";
}

std::string section_end() { return "<br>\n" + menu() + "<hr>\n"; }

// XSD built-in types are plain text; any other type links to its heading by the parsed name, with
// the whole reference as the link text.
std::string type_cell(const std::string& reference) {
    TypeRef ref = parse_type_ref(reference);
    if (is_xsd_builtin_type(ref.name)) {
        return escape_text(reference);
    }
    return "<a href=\"#type_" + escape_attribute(ref.name) + "\">" + escape_text(reference) + "</a>";
}

// The fields or arguments sorted by name (a stable sort keeps equal names in declaration order).
std::vector<FieldDecl> sorted_fields(std::vector<FieldDecl> fields) {
    // dictionary_compare decides the order of the names.
    std::stable_sort(fields.begin(), fields.end(), [](const FieldDecl& a, const FieldDecl& b) {
        return tcl::dictionary_compare(a.name, b.name) < 0;
    });
    return fields;
}

std::string field_table(const std::vector<FieldDecl>& fields, const char* first_heading) {
    std::string out = "<table border=\"2\">\n<tr><th>" + std::string(first_heading) +
                      "</th><th>Type</th><th>Description</th></tr>\n";
    for (const auto& field : sorted_fields(fields)) {
        out += "<tr><td>" + escape_text(field.name) + "</td><td>" + type_cell(field.type) + "</td><td>" +
               field.comment + "</td></tr>\n";
    }
    return out + "</table>\n";
}

// A text inside an HTML comment must not end it.
std::string comment_safe(std::string text) {
    size_t at;
    while ((at = text.find("--")) != std::string::npos) {
        text.replace(at, 2, "- -");
    }
    return text;
}

} // namespace

std::string description_page(const SoapService& service) {
    const ServiceOptions& o = service.options();
    std::string out = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html>\n<head>\n";
    out += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
    out += "<title>" + escape_text(o.htmlhead) + "</title>\n";
    // The author is escaped before dashes are split, so the comment text can neither close the
    // comment nor add markup.
    out += "<!-- " + comment_safe(escape_text(o.author)) + " -->\n";
    out += "<meta name=\"description\" content=\"" + escape_attribute(o.description) + "\">\n</head>\n<body>\n";

    out += "<h1 align=\"center\">" + escape_text(o.htmlhead) + " -- <a href=\"" +
           escape_attribute(service.prefix() + "/wsdl") + "\">WSDL(xml)</a></h1>\n";
    // The rows are in alphabetical order of name; checkheader, inheaders and outheaders have fixed
    // values, and an empty value is shown as N/A.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"author", o.author},          {"checkheader", accept_all_header_check},
        {"datanamespace", o.datanamespace}, {"description", o.description},
        {"host", o.host},              {"htmlhead", o.htmlhead},
        {"inheaders", ""},             {"outheaders", ""},
        {"prefix", service.prefix()},  {"uri", o.service}};
    out += "<table border=\"2\">\n";
    for (const auto& [name, value] : rows) {
        out += "<tr><td>" + name + "</td><td>" +
               (value.empty() ? std::string("<i>N/A</i>") : with_line_breaks(escape_text(value))) + "</td></tr>\n";
    }
    out += "</table>\n<hr>\n";

    std::vector<std::string> operations = sorted_operation_names(service);
    out += "<h2 id=\"TOC\">List of Operations</h2>\n<ul>\n";
    for (const auto& name : operations) {
        out += "<li><a href=\"#op_" + escape_attribute(name) + "\">" + escape_text(name) + "</a></li>\n";
    }
    out += "</ul>\n" + section_end();

    out += "<h2 id=\"OperDetails\">Operation Details</h2>\n";
    for (const auto& name : operations) {
        // op is used without a check, so find_operation must find every name that
        // sorted_operation_names returns.
        const OperationDecl* op = service.find_operation(name);
        out += "<h3 id=\"op_" + escape_attribute(name) + "\">" + escape_text(name) + "</h3>\n";
        out += "<h4>Description</h4>\n<div style=\"margin-left: 2em\">" + with_line_breaks(op->documentation) +
               "</div>\n";
        out += "<h4>Inputs</h4>\n<div style=\"margin-left: 2em\">\n" + field_table(op->arguments, "Name") +
               "</div>\n";
        out += "<h4>Returns</h4>\n<div style=\"margin-left: 2em\">\n<table border=\"2\">\n"
               "<tr><th>Type</th><th>Description</th></tr>\n<tr><td>" +
               type_cell(op->result_type) + "</td><td>" + op->result_comment + "</td></tr>\n</table>\n</div>\n";
        out += section_end();
    }
    // With no operations the details section still ends with its menu and rule.
    if (operations.empty()) {
        out += section_end();
    }

    out += "<h2 id=\"CustomTypeDetails\">Custom Types</h2>\n";
    for (const auto& name : sorted_type_names(service)) {
        const ComplexType* type = service.find_type(name);
        out += "<h3 id=\"type_" + escape_attribute(name) + "\">" + escape_text(name) + "</h3>\n";
        out += field_table(type->fields, "Field");
    }
    out += section_end();

    // This section has only its heading and the menu, which gives the menu's SimpleTypeDetails
    // link a target.
    out += "<h2 id=\"SimpleTypeDetails\">Simple Types</h2>\n<br>\n" + menu() + "<hr>\n";
    out += "</body>\n</html>\n";
    return out;
}

} // namespace dovrel::web
