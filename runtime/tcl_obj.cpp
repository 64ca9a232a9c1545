/*
 * ObjRef keeps one Tcl reference count: the constructor increments, adopt takes over an existing
 * count, and destruction or move assignment decrements; new_obj sets up libtcl and makes values
 * with no reference, and eval_words holds its words around evaluation.
 */
#include "runtime/tcl_obj.h"

#include "runtime/tcl_values.h"

#include <tcl.h>

namespace dovrel::tcl {

// Lets UTF-16 text be handed to Tcl by reinterpreting the pointer, with no conversion.
static_assert(sizeof(Tcl_UniChar) == sizeof(char16_t), "Tcl's characters must be UTF-16 units like QString's");

ObjRef::ObjRef(Tcl_Obj* obj) : m_obj(obj) {
    if (m_obj) Tcl_IncrRefCount(m_obj);
}

ObjRef ObjRef::adopt(Tcl_Obj* obj) {
    ObjRef ref;
    ref.m_obj = obj;
    return ref;
}

ObjRef::~ObjRef() {
    if (m_obj) Tcl_DecrRefCount(m_obj);
}

ObjRef& ObjRef::operator=(ObjRef&& other) noexcept {
    if (this != &other) {
        if (m_obj) Tcl_DecrRefCount(m_obj);
        m_obj = other.m_obj;
        other.m_obj = nullptr;
    }
    return *this;
}

Tcl_Obj* new_obj(std::string_view utf8) {
    ensure_process_init();
    return Tcl_NewStringObj(utf8.data(), static_cast<TclSize>(utf8.size()));
}

Tcl_Obj* new_obj(std::u16string_view text) {
    ensure_process_init();
    return Tcl_NewUnicodeObj(reinterpret_cast<const Tcl_UniChar*>(text.data()), static_cast<TclSize>(text.size()));
}

std::string to_string(Tcl_Obj* obj) {
    TclSize length = 0;
    const char* bytes = Tcl_GetStringFromObj(obj, &length);
    return std::string(bytes, static_cast<size_t>(length));
}

int eval_words(Tcl_Interp* interp, const std::vector<Tcl_Obj*>& words) {
    // Each word gets a reference before the call, so one with none yet stays alive throughout
    // Tcl_EvalObjv; destroying held drops them.
    std::vector<ObjRef> held(words.begin(), words.end());
    return Tcl_EvalObjv(interp, static_cast<TclSize>(words.size()), words.data(), TCL_EVAL_GLOBAL);
}

} // namespace dovrel::tcl
