/*
 * Implements the rechan command, which creates a Tcl channel whose driver procedures pass each
 * read, write, seek and close to a script command prefix evaluated in the creating interpreter.
 * rechan_cmd allocates a ReflectedChannel record, registers the channel and gives the record to
 * every driver procedure as its instance data; close_proc frees it. Readiness is simulated:
 * watch_proc and set_ready_to_valid arm a one-shot timer that notifies the channel of ready_mask,
 * and a zero-byte read keeps readable out of it until a write or seek.
 */
#include "runtime/rechan.h"

#include "runtime/tcl_obj.h"

#include <tcl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace dovrel::rechan {

namespace {

// A watched channel is told of its ready events this often.
constexpr int notify_interval_ms = 5;

// Incremented before use, so the first channel made in the process is "rechan1".
std::atomic<unsigned long> g_channel_counter{0};

// valid_mask is the creation mode and never changes; ready_mask is what the timer reports. The
// three operation words are made once per channel and reused by every callback.
struct ReflectedChannel {
    Tcl_Channel channel = nullptr;
    int valid_mask = 0;
    int ready_mask = 0;
    Tcl_Interp* interp = nullptr;
    tcl::ObjRef prefix;
    tcl::ObjRef seek_word{tcl::new_obj("seek")};
    tcl::ObjRef read_word{tcl::new_obj("read")};
    tcl::ObjRef write_word{tcl::new_obj("write")};
    tcl::ObjRef name;
    Tcl_TimerToken timer = nullptr;
    // Set by a read of zero bytes, cleared by a successful write or seek: no readable events between.
    bool drained = false;
    int interest = 0;  // the events the channel layer watches for
};

void timer_proc(void* data);

// After a write or a seek every mode the channel has counts as ready again.
void set_ready_to_valid(ReflectedChannel* rc) {
    rc->ready_mask = rc->valid_mask;
    rc->drained = false;
    // A watched channel that was quiet starts telling its events again.
    if ((rc->interest & rc->ready_mask) && !rc->timer) rc->timer = Tcl_CreateTimerHandler(notify_interval_ms, timer_proc, rc);
}

// Calls "<prefix> <word> <name> <args...>" at global level, leaving the interpreter's result as it
// was. On success result holds the callback's result.
bool call_back(ReflectedChannel* rc, Tcl_Obj* word, std::initializer_list<Tcl_Obj*> args, tcl::ObjRef* result) {
    // With the interpreter being deleted no callback runs, and the operation fails with EBADF.
    if (Tcl_InterpDeleted(rc->interp)) {
        for (Tcl_Obj* a : args) tcl::ObjRef unused(a);  // frees the new values
        return false;
    }
    // The stored prefix is copied so appending the words leaves it unchanged for the next call.
    const tcl::ObjRef cmd(Tcl_DuplicateObj(rc->prefix.get()));
    Tcl_ListObjAppendElement(nullptr, cmd.get(), word);
    Tcl_ListObjAppendElement(nullptr, cmd.get(), rc->name.get());
    for (Tcl_Obj* a : args) Tcl_ListObjAppendElement(nullptr, cmd.get(), a);
    // Preserve and Release keep the interpreter's memory alive even if the callback deletes it.
    Tcl_Preserve(rc->interp);
    Tcl_InterpState saved = Tcl_SaveInterpState(rc->interp, TCL_OK);
    const int code = Tcl_EvalObjEx(rc->interp, cmd.get(), TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT);
    // Taken before the state is restored, since restoring replaces the interpreter's result.
    if (code == TCL_OK && result) *result = tcl::ObjRef(Tcl_GetObjResult(rc->interp));
    Tcl_RestoreInterpState(rc->interp, saved);
    Tcl_Release(rc->interp);
    return code == TCL_OK;
}

int input_proc(void* data, char* buf, int to_read, int* error) {
    auto* rc = static_cast<ReflectedChannel*>(data);
    if (!(rc->valid_mask & TCL_READABLE)) {
        *error = EBADF;
        return -1;
    }
    tcl::ObjRef result;
    if (!call_back(rc, rc->read_word.get(), {Tcl_NewIntObj(to_read)}, &result)) {
        *error = EBADF;
        return -1;
    }
    int length = 0;
    // The answer is taken as raw bytes; more bytes than asked for cannot fit in buf and fail the
    // read.
    const unsigned char* bytes = Tcl_GetByteArrayFromObj(result.get(), &length);
    if (length < 0 || length > to_read) {
        *error = EBADF;
        return -1;
    }
    // An empty answer marks the channel drained, so watch_proc leaves readable out until a write
    // or seek.
    if (length == 0) {
        rc->ready_mask &= ~TCL_READABLE;
        rc->drained = true;
    }
    else std::memcpy(buf, bytes, size_t(length));
    return length;
}

int output_proc(void* data, const char* buf, int to_write, int* error) {
    auto* rc = static_cast<ReflectedChannel*>(data);
    if (!(rc->valid_mask & TCL_WRITABLE)) {
        *error = EBADF;
        return -1;
    }
    tcl::ObjRef result;
    if (!call_back(rc, rc->write_word.get(), {Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(buf), to_write)}, &result)) {
        *error = EBADF;
        return -1;
    }
    int taken = 0;
    // The answer must be the number of bytes taken, from 0 to to_write.
    const bool ok = Tcl_GetIntFromObj(nullptr, result.get(), &taken) == TCL_OK && taken >= 0 && taken <= to_write;
    if (!ok) {
        *error = EBADF;
        return -1;
    }
    set_ready_to_valid(rc);
    return taken;
}

int seek_proc(void* data, long offset, int mode, int* error) {
    auto* rc = static_cast<ReflectedChannel*>(data);
    tcl::ObjRef result;
    if (!call_back(rc, rc->seek_word.get(), {Tcl_NewLongObj(offset), Tcl_NewIntObj(mode)}, &result)) {
        *error = EBADF;
        return -1;
    }
    long position = 0;
    // Readiness is reset for any integer answer, even a negative one that then fails the seek.
    const bool is_int = Tcl_GetLongFromObj(nullptr, result.get(), &position) == TCL_OK;
    if (is_int) set_ready_to_valid(rc);
    if (!is_int || position < 0) {
        *error = EBADF;
        return -1;
    }
    return static_cast<int>(position);
}

void timer_proc(void* data) {
    auto* rc = static_cast<ReflectedChannel*>(data);
    // The timer fires only once; clearing the token lets the next watch or reset arm another.
    rc->timer = nullptr;
    Tcl_NotifyChannel(rc->channel, rc->ready_mask);
}

void watch_proc(void* data, int mask) {
    auto* rc = static_cast<ReflectedChannel*>(data);
    rc->interest = mask;
    if (mask) {
        // Tcl asks again after every event; a drained channel stays quiet for reading until then.
        rc->ready_mask = mask & rc->valid_mask & (rc->drained ? ~TCL_READABLE : ~0);
        if (rc->ready_mask && !rc->timer) rc->timer = Tcl_CreateTimerHandler(notify_interval_ms, timer_proc, rc);
    } else if (rc->timer) {
        Tcl_DeleteTimerHandler(rc->timer);
        rc->timer = nullptr;
    }
}

int close_proc(void* data, Tcl_Interp*) {
    auto* rc = static_cast<ReflectedChannel*>(data);
    const tcl::ObjRef close_word(tcl::new_obj("close"));
    call_back(rc, close_word.get(), {}, nullptr);
    // The timer is removed before the record is freed, so it cannot fire on freed data; the close
    // callback's answer is ignored.
    if (rc->timer) Tcl_DeleteTimerHandler(rc->timer);
    delete rc;
    return 0;
}

// No system handle lies behind the channel.
int get_handle_proc(void*, int, void**) { return TCL_ERROR; }

Tcl_ChannelType reflected_channel_type = {
    "rechan", TCL_CHANNEL_VERSION_5, close_proc, input_proc, output_proc, seek_proc,
    nullptr,  // set option
    nullptr,  // get option
    watch_proc, get_handle_proc,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// rechan {handler} 6 makes a readable and writable channel and returns its name; the prefix must
// parse as a list.
int rechan_cmd(void*, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "command mode");
        return TCL_ERROR;
    }
    int length = 0, mode = 0;
    if (Tcl_ListObjLength(interp, objv[1], &length) != TCL_OK) return TCL_ERROR;
    if (Tcl_GetIntFromObj(interp, objv[2], &mode) != TCL_OK) return TCL_ERROR;

    auto* rc = new ReflectedChannel;
    rc->valid_mask = mode;
    rc->interp = interp;
    rc->prefix = tcl::ObjRef(objv[1]);
    const std::string name = "rechan" + std::to_string(++g_channel_counter);
    rc->name = tcl::ObjRef(tcl::new_obj(name));
    rc->channel = Tcl_CreateChannel(&reflected_channel_type, name.c_str(), rc, mode);
    Tcl_RegisterChannel(interp, rc->channel);
    // Unbuffered, each write reaches the callback at once; non-blocking, reads take what the
    // callback gives.
    Tcl_SetChannelOption(interp, rc->channel, "-buffering", "none");
    Tcl_SetChannelOption(interp, rc->channel, "-blocking", "0");
    Tcl_SetObjResult(interp, Tcl_NewStringObj(name.c_str(), -1));
    return TCL_OK;
}

} // namespace

int rechan_init(Tcl_Interp* interp) {
    // Needs Tcl 8.4 or a compatible later version; then adds the command and provides the package.
    if (!Tcl_PkgRequire(interp, "Tcl", "8.4", 0)) return TCL_ERROR;
    Tcl_CreateObjCommand(interp, "rechan", rechan_cmd, nullptr, nullptr);
    return Tcl_PkgProvide(interp, "rechan", "1.0");
}

} // namespace dovrel::rechan
