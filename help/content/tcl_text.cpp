#include "help/content/tcl_text.h"

#include "runtime/tcl_values.h"

#include <tcl.h>

namespace dovrel::help {

namespace {

static_assert(sizeof(Tcl_UniChar) == sizeof(char16_t), "Tcl's characters must be UTF-16 units like QString's");

// A bare interpreter per thread: only the built-in lsort is needed.
Tcl_Interp* thread_interp() {
    struct Holder {
        Tcl_Interp* interp;
        Holder() {
            tcl::ensure_process_init();
            interp = Tcl_CreateInterp();
        }
        ~Holder() { Tcl_DeleteInterp(interp); }
    };
    thread_local Holder holder;
    return holder.interp;
}

Tcl_Obj* unicode_obj(const QString& text) {
    return Tcl_NewUnicodeObj(reinterpret_cast<const Tcl_UniChar*>(text.utf16()), static_cast<int>(text.size()));
}

QString to_qstring(Tcl_Obj* obj) {
    int length = 0;
    const Tcl_UniChar* chars = Tcl_GetUnicodeFromObj(obj, &length);
    return QString(reinterpret_cast<const QChar*>(chars), length);
}

} // namespace

QStringList dictionary_sorted(const QStringList& items) {
    Tcl_Interp* interp = thread_interp();
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const QString& item : items) Tcl_ListObjAppendElement(nullptr, list, unicode_obj(item));
    Tcl_Obj* words[] = {Tcl_NewStringObj("lsort", -1), Tcl_NewStringObj("-dictionary", -1), list};
    for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
    QStringList sorted;
    if (Tcl_EvalObjv(interp, 3, words, TCL_EVAL_GLOBAL) == TCL_OK) {
        Tcl_Obj* result = Tcl_GetObjResult(interp);
        int count = 0;
        Tcl_Obj** elements = nullptr;
        Tcl_ListObjGetElements(nullptr, result, &count, &elements);
        for (int i = 0; i < count; ++i) sorted.append(to_qstring(elements[i]));
    }
    Tcl_ResetResult(interp);
    for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
    return sorted;
}

} // namespace dovrel::help
