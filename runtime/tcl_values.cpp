/*
 * Wraps libtcl's parsing and formatting of values held as plain strings. Each helper builds a
 * fresh Tcl object and asks libtcl with no interpreter. Only on failure is the call repeated with
 * one, through error_text, so that the error is in Tcl's own wording. Dictionaries are handled as
 * flat lists of pairs, so split_dict and merge_dict build on split_list and merge_list.
 */
#include "runtime/tcl_values.h"

#include "runtime/interpreter.h"
#include "runtime/plain_list.h"
#include "runtime/tcl_obj.h"

#include <tcl.h>

#include <mutex>

namespace dovrel::tcl {

namespace {

std::once_flag process_init_once;

} // namespace

void init_process(const char* argv0) {
    // Only the first call's argv0 reaches Tcl_FindExecutable; if ensure_process_init runs first,
    // the executable is never named.
    std::call_once(process_init_once, [argv0] { Tcl_FindExecutable(argv0); });
}

void ensure_process_init() { init_process(nullptr); }

Result<std::vector<std::string>> split_list(std::string_view list) {
    // When split_plain_list gives a result, libtcl is not asked at all.
    if (auto plain = split_plain_list(list)) return std::move(*plain);
    ObjRef obj(new_obj(list));
    TclSize count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, obj.get(), &count, &items) != TCL_OK) {
        return make_error(error_text([&](Tcl_Interp* interp) {
            // The parse is repeated on a new object, this time with an interpreter to receive the
            // message.
            ObjRef again(new_obj(list));
            Tcl_ListObjGetElements(interp, again.get(), &count, &items);
        }));
    }
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(count));
    // items belong to obj's list form, so they are turned into strings while obj still holds them.
    for (TclSize i = 0; i < count; ++i) out.push_back(to_string(items[i]));
    return out;
}

std::string merge_list(const std::vector<std::string>& elements) {
    ensure_process_init();
    ObjRef list(Tcl_NewListObj(0, nullptr));
    for (const auto& element : elements) Tcl_ListObjAppendElement(nullptr, list.get(), new_obj(element));
    return to_string(list.get());
}

std::string quote_element(std::string_view element) {
    // The text of a one-element list is its element quoted; for example, "a b" gives "{a b}".
    return merge_list({std::string(element)});
}

Result<DictEntries> split_dict(std::string_view dict) {
    auto items = split_list(dict);
    if (!items) return make_error(items.error());
    // An odd count, such as the three items of "a 1 b", leaves a key without a value.
    if (items->size() % 2 != 0) return make_error("missing value to go with key");
    DictEntries out;
    for (size_t i = 0; i < items->size(); i += 2) {
        auto& key = (*items)[i];
        auto& value = (*items)[i + 1];
        bool replaced = false;
        // The linear scan keeps the order of first appearance: "a 1 b 2 a 3" gives {a 3}, {b 2}.
        for (auto& entry : out) {
            if (entry.first == key) {
                entry.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced) out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

std::string merge_dict(const DictEntries& entries) {
    std::vector<std::string> flat;
    flat.reserve(entries.size() * 2);
    for (const auto& [key, value] : entries) {
        flat.push_back(key);
        flat.push_back(value);
    }
    return merge_list(flat);
}

Result<std::string> dict_get(std::string_view dict, std::string_view key) {
    auto entries = split_dict(dict);
    if (!entries) return make_error(entries.error());
    for (const auto& [k, v] : *entries) {
        // Keys are already unique after split_dict, so the first equal key is the only one.
        if (k == key) return v;
    }
    return make_error("key \"" + std::string(key) + "\" not known in dictionary");
}

Result<bool> get_boolean(std::string_view text) {
    // The object form, as Tcl commands read a boolean: any number counts, non-zero is true.
    // The interpreter is only made to word the error.
    ObjRef obj(new_obj(text));
    int value = 0;
    if (Tcl_GetBooleanFromObj(nullptr, obj.get(), &value) == TCL_OK) return value != 0;
    return make_error(error_text([&](Tcl_Interp* interp) {
        ObjRef again(new_obj(text));
        Tcl_GetBooleanFromObj(interp, again.get(), &value);
    }));
}

Result<std::int64_t> get_wide_int(std::string_view text) {
    ObjRef obj(new_obj(text));
    Tcl_WideInt value = 0;
    if (Tcl_GetWideIntFromObj(nullptr, obj.get(), &value) == TCL_OK) return static_cast<std::int64_t>(value);
    return make_error(error_text([&](Tcl_Interp* interp) {
        ObjRef again(new_obj(text));
        Tcl_GetWideIntFromObj(interp, again.get(), &value);
    }));
}

Result<int> get_int(std::string_view text) {
    ObjRef obj(new_obj(text));
    int value = 0;
    if (Tcl_GetIntFromObj(nullptr, obj.get(), &value) == TCL_OK) return value;
    return make_error(error_text([&](Tcl_Interp* interp) {
        ObjRef again(new_obj(text));
        Tcl_GetIntFromObj(interp, again.get(), &value);
    }));
}

bool glob_match(std::string_view pattern, std::string_view text, bool nocase) {
    ensure_process_init();
    std::string p(pattern), t(text);
    // The copies give the NUL-terminated strings that Tcl_StringCaseMatch needs; it takes the text
    // first and the pattern second.
    return Tcl_StringCaseMatch(t.c_str(), p.c_str(), nocase ? TCL_MATCH_NOCASE : 0) != 0;
}

} // namespace dovrel::tcl
