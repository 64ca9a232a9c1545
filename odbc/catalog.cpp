/*
 * Runs ODBC catalog queries from a function name plus a word list. is_catalog_function checks the
 * name against a fixed list. call_catalog settles the first word, either from the arguments or
 * from the function's default, or else fails. It collects the remaining words into option pairs,
 * then calls the matching ODBC catalog function on the statement handle and returns its return
 * code unchanged. Absent optional strings reach the driver as a null pointer with length 0.
 */
#include "odbc/catalog.h"

#include "odbc/sql_types.h"
#include "runtime/tcl_values.h"

#include <sqlext.h>

#include <array>
#include <map>
#include <optional>
#include <string>

namespace dovrel::odbc {

namespace {

struct CatalogFunction {
    std::string_view name;
    // Only tables, columns, procedures and procedurecolumns default to "%"; the other four fail
    // without a first word.
    std::optional<std::string_view> default_first; // nothing: the first word is required
};

constexpr std::array<CatalogFunction, 8> k_functions{{
    {"tables", "%"},
    {"columns", "%"},
    {"rowid", std::nullopt},
    {"primarykeys", std::nullopt},
    {"indexes", std::nullopt},
    {"procedures", "%"},
    {"procedurecolumns", "%"},
    {"typeinfo", std::nullopt},
}};

// A string argument: its bytes and length, or a null pointer with length 0 when absent.
struct Arg {
    std::optional<std::string> text;
    // text->data() is non-const because ODBC takes SQLCHAR* even for input, so data() cannot be
    // const.
    SQLCHAR* data() { return text ? reinterpret_cast<SQLCHAR*>(text->data()) : nullptr; }
    SQLSMALLINT length() const { return text ? static_cast<SQLSMALLINT>(text->size()) : 0; }
};

} // namespace

bool is_catalog_function(std::string_view text) {
    for (const CatalogFunction& function : k_functions) {
        if (function.name == text) return true;
    }
    return false;
}

Result<SQLRETURN> call_catalog(SQLHSTMT handle, std::string_view function, const std::vector<ParamValue>& arguments) {
    const CatalogFunction* found = nullptr;
    for (const CatalogFunction& candidate : k_functions) {
        if (candidate.name == function) found = &candidate;
    }
    if (!found) return make_error(unknown_key_error(function));
    Arg first;
    // A null first value counts as absent: it takes the default, or fails for a function that has
    // none.
    if (!arguments.empty() && arguments[0]) {
        first.text = *arguments[0];
    } else if (found->default_first) {
        first.text = std::string(*found->default_first);
    } else {
        // From here first.text is always set; the typeinfo branch below relies on this when it
        // dereferences it.
        return make_error(std::string(function) + ": a first argument is required");
    }
    // Option pairs after the first word; a later pair wins, unlisted options are ignored.
    std::map<std::string, std::string> options;
    // Example: {"orders", "-schema", "sales", "-column"} gives only -schema=sales; the last word
    // has no partner and is dropped. A null name or value becomes "".
    for (size_t i = 1; i + 1 < arguments.size(); i += 2) {
        options[arguments[i].value_or("")] = arguments[i + 1].value_or("");
    }
    const auto option = [&](const char* name) {
        Arg arg;
        if (auto it = options.find(name); it != options.end()) arg.text = it->second;
        return arg;
    };
    const auto flag = [&](const char* name, bool fallback) -> Result<bool> {
        auto it = options.find(name);
        if (it == options.end()) return fallback;
        // A present flag must parse as a boolean; a bad word fails with the parser's error instead
        // of using the fallback.
        return tcl::get_boolean(it->second);
    };
    Arg catalog = option("-catalog");
    Arg schema = option("-schema");
    if (function == "tables") {
        Arg type = option("-type");
        return SQLTables(handle, catalog.data(), catalog.length(), schema.data(), schema.length(), first.data(),
                         first.length(), type.data(), type.length());
    }
    if (function == "columns") {
        Arg column = option("-column");
        return SQLColumns(handle, catalog.data(), catalog.length(), schema.data(), schema.length(), first.data(),
                          first.length(), column.data(), column.length());
    }
    if (function == "rowid") {
        SQLUSMALLINT scope = 0;
        if (auto it = options.find("-scope"); it != options.end()) {
            // "row" and "currow" are two names for scope 0. Any other word fails, naming the word.
            static const std::map<std::string, SQLUSMALLINT> scopes{
                {"row", 0}, {"currow", 0}, {"transaction", 1}, {"session", 2}};
            auto named = scopes.find(it->second);
            if (named == scopes.end()) return make_error(unknown_key_error(it->second));
            scope = named->second;
        }
        // Defaults to including nullable columns (SQL_NULLABLE) unless -nullable is false.
        auto nullable = flag("-nullable", true);
        if (!nullable) return make_error(nullable.error());
        return SQLSpecialColumns(handle, SQL_BEST_ROWID, catalog.data(), catalog.length(), schema.data(),
                                 schema.length(), first.data(), first.length(), scope,
                                 *nullable ? SQL_NULLABLE : SQL_NO_NULLS);
    }
    if (function == "primarykeys") {
        return SQLPrimaryKeys(handle, catalog.data(), catalog.length(), schema.data(), schema.length(), first.data(),
                              first.length());
    }
    if (function == "indexes") {
        // Without -unique every index is listed (SQL_INDEX_ALL). SQL_QUICK leaves the driver's
        // statistics columns as it has them.
        auto unique = flag("-unique", false);
        if (!unique) return make_error(unique.error());
        return SQLStatistics(handle, catalog.data(), catalog.length(), schema.data(), schema.length(), first.data(),
                             first.length(), *unique ? SQL_INDEX_UNIQUE : SQL_INDEX_ALL, SQL_QUICK);
    }
    if (function == "procedures") {
        return SQLProcedures(handle, catalog.data(), catalog.length(), schema.data(), schema.length(), first.data(),
                             first.length());
    }
    if (function == "procedurecolumns") {
        Arg column = option("-column");
        return SQLProcedureColumns(handle, catalog.data(), catalog.length(), schema.data(), schema.length(),
                                   first.data(), first.length(), column.data(), column.length());
    }
    // typeinfo: a type name or code
    int code = 0;
    // A number is tried first, so "12" is used as code 12. Only non-numeric words go through the
    // SQL type-name lookup, which fails on an unknown name.
    if (auto number = tcl::get_int(*first.text)) {
        code = *number;
    } else {
        auto named = sql_type_code(*first.text);
        if (!named) return make_error(named.error());
        code = *named;
    }
    return SQLGetTypeInfo(handle, static_cast<SQLSMALLINT>(code));
}

} // namespace dovrel::odbc
