#pragma once
// Tcl values held from C++: a reference that lets go of its value by itself, and new values made from
// text. Like any Tcl value, one belongs to one thread at a time.

#include <string>
#include <string_view>
#include <vector>

struct Tcl_Interp;
struct Tcl_Obj;

namespace dovrel::tcl {

// libtcl 8.6 counts in int; 9.0 in Tcl_Size.
using TclSize = int;

// Holds one reference to a Tcl value (or none) and gives it back when it goes.
class ObjRef {
public:
    ObjRef() = default;
    // Takes a reference of its own.
    explicit ObjRef(Tcl_Obj* obj);
    // Takes over a reference already counted for the caller (as Tcl_ExprObj hands out its result).
    static ObjRef adopt(Tcl_Obj* obj);
    ~ObjRef();
    ObjRef(ObjRef&& other) noexcept : m_obj(other.m_obj) { other.m_obj = nullptr; }
    ObjRef& operator=(ObjRef&& other) noexcept;
    ObjRef(const ObjRef&) = delete;
    ObjRef& operator=(const ObjRef&) = delete;

    Tcl_Obj* get() const { return m_obj; }
    explicit operator bool() const { return m_obj != nullptr; }

private:
    Tcl_Obj* m_obj = nullptr;
};

// A new value of the text with no reference held yet; libtcl is set up first.
Tcl_Obj* new_obj(std::string_view utf8);
// From Tcl's characters (UTF-16 units, as QString holds them).
Tcl_Obj* new_obj(std::u16string_view text);

// The value's text in UTF-8, embedded NULs kept.
std::string to_string(Tcl_Obj* obj);

// Runs one command at global level with words as values (never parsed as script), new values among
// them freed after; the interpreter keeps the result. Tcl's completion code.
int eval_words(Tcl_Interp* interp, const std::vector<Tcl_Obj*>& words);

} // namespace dovrel::tcl
