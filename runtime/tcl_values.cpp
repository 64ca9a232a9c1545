#include "runtime/tcl_values.h"

#include "runtime/plain_list.h"

#include <tcl.h>

#include <mutex>

namespace dovrel::tcl {

// libtcl 8.6 counts in int; 9.0 in Tcl_Size.
using TclSize = int;

namespace {

// RAII holder of a Tcl object reference.
class ObjRef {
public:
    explicit ObjRef(Tcl_Obj* obj) : m_obj(obj) { Tcl_IncrRefCount(m_obj); }
    ~ObjRef() { Tcl_DecrRefCount(m_obj); }
    ObjRef(const ObjRef&) = delete;
    ObjRef& operator=(const ObjRef&) = delete;
    Tcl_Obj* get() const { return m_obj; }

private:
    Tcl_Obj* m_obj;
};

Tcl_Obj* new_string(std::string_view text) {
    return Tcl_NewStringObj(text.data(), static_cast<TclSize>(text.size()));
}

std::string to_string(Tcl_Obj* obj) {
    TclSize length = 0;
    const char* bytes = Tcl_GetStringFromObj(obj, &length);
    return std::string(bytes, static_cast<size_t>(length));
}

// Runs fn with a throwaway interpreter so that libtcl can leave its error message there.
template <typename Fn>
auto with_error_interp(Fn fn) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    auto result = fn(interp);
    Tcl_DeleteInterp(interp);
    return result;
}

} // namespace

void ensure_process_init() {
    static std::once_flag once;
    std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
}

Result<std::vector<std::string>> split_list(std::string_view list) {
    if (auto plain = split_plain_list(list)) return std::move(*plain);
    ensure_process_init();
    ObjRef obj(new_string(list));
    TclSize count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, obj.get(), &count, &items) != TCL_OK) {
        return with_error_interp([&](Tcl_Interp* interp) -> Result<std::vector<std::string>> {
            ObjRef again(new_string(list));
            Tcl_ListObjGetElements(interp, again.get(), &count, &items);
            return make_error(Tcl_GetStringResult(interp));
        });
    }
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(count));
    for (TclSize i = 0; i < count; ++i) out.push_back(to_string(items[i]));
    return out;
}

std::string merge_list(const std::vector<std::string>& elements) {
    ensure_process_init();
    ObjRef list(Tcl_NewListObj(0, nullptr));
    for (const auto& element : elements) Tcl_ListObjAppendElement(nullptr, list.get(), new_string(element));
    return to_string(list.get());
}

std::string quote_element(std::string_view element) {
    return merge_list({std::string(element)});
}

Result<DictEntries> split_dict(std::string_view dict) {
    auto items = split_list(dict);
    if (!items) return make_error(items.error());
    if (items->size() % 2 != 0) return make_error("missing value to go with key");
    DictEntries out;
    for (size_t i = 0; i < items->size(); i += 2) {
        auto& key = (*items)[i];
        auto& value = (*items)[i + 1];
        bool replaced = false;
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
        if (k == key) return v;
    }
    return make_error("key \"" + std::string(key) + "\" not known in dictionary");
}

Result<bool> get_boolean(std::string_view text) {
    ensure_process_init();
    // The object form, as Tcl commands read a boolean: any number counts, non-zero is true.
    // The interpreter is only made to word the error.
    ObjRef obj(new_string(text));
    int value = 0;
    if (Tcl_GetBooleanFromObj(nullptr, obj.get(), &value) == TCL_OK) return value != 0;
    return with_error_interp([&](Tcl_Interp* interp) -> Result<bool> {
        ObjRef again(new_string(text));
        Tcl_GetBooleanFromObj(interp, again.get(), &value);
        return make_error(Tcl_GetStringResult(interp));
    });
}

Result<std::int64_t> get_wide_int(std::string_view text) {
    ensure_process_init();
    ObjRef obj(new_string(text));
    Tcl_WideInt value = 0;
    if (Tcl_GetWideIntFromObj(nullptr, obj.get(), &value) == TCL_OK) return static_cast<std::int64_t>(value);
    return with_error_interp([&](Tcl_Interp* interp) -> Result<std::int64_t> {
        ObjRef again(new_string(text));
        Tcl_GetWideIntFromObj(interp, again.get(), &value);
        return make_error(Tcl_GetStringResult(interp));
    });
}

Result<int> get_int(std::string_view text) {
    ensure_process_init();
    ObjRef obj(new_string(text));
    int value = 0;
    if (Tcl_GetIntFromObj(nullptr, obj.get(), &value) == TCL_OK) return value;
    return with_error_interp([&](Tcl_Interp* interp) -> Result<int> {
        ObjRef again(new_string(text));
        Tcl_GetIntFromObj(interp, again.get(), &value);
        return make_error(Tcl_GetStringResult(interp));
    });
}

bool glob_match(std::string_view pattern, std::string_view text, bool nocase) {
    ensure_process_init();
    std::string p(pattern), t(text);
    return Tcl_StringCaseMatch(t.c_str(), p.c_str(), nocase ? TCL_MATCH_NOCASE : 0) != 0;
}

} // namespace dovrel::tcl
