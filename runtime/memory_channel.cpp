/*
 * Serves a byte string as a read-only, seekable Tcl channel. open_memory_channel allocates a
 * MemoryChannel holding the bytes and a read position. Tcl then calls the procs of
 * memory_channel_type with it, and close_proc frees it. Writes fail with EROFS. Readiness for
 * event handlers is raised through a zero-delay timer, because memory never blocks.
 */
#include "runtime/memory_channel.h"

#include <tcl.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace dovrel::archive {

namespace {

// Atomic, so channels created on different threads still get distinct names: archivefile1,
// archivefile2 and so on.
std::atomic<unsigned long> g_counter{0};

struct MemoryChannel {
    std::string data;
    Tcl_WideInt position = 0;
    Tcl_Channel channel = nullptr;
    Tcl_TimerToken timer = nullptr;
    int interest = 0;
};

int input_proc(void* p, char* buf, int to_read, int*) {
    auto* mc = static_cast<MemoryChannel*>(p);
    const Tcl_WideInt size = Tcl_WideInt(mc->data.size());
    // A position at or past the end, which seeking allows, reads 0 bytes, the end-of-file signal.
    const Tcl_WideInt n = mc->position >= size ? 0 : std::min<Tcl_WideInt>(to_read, size - mc->position);
    if (n > 0) std::memcpy(buf, mc->data.data() + mc->position, size_t(n));
    mc->position += n;
    return int(n);
}

int output_proc(void*, const char*, int, int* error) {
    *error = EROFS;
    return -1;
}

Tcl_WideInt wide_seek_proc(void* p, Tcl_WideInt offset, int mode, int* error) {
    auto* mc = static_cast<MemoryChannel*>(p);
    Tcl_WideInt base = mode == SEEK_SET ? 0 : mode == SEEK_CUR ? mc->position : Tcl_WideInt(mc->data.size());
    // Only seeking before the start fails; seeking past the end succeeds and later reads as end of
    // file.
    if (offset < 0 && base + offset < 0) {
        *error = EINVAL;
        return -1;
    }
    mc->position = base + offset;
    return mc->position;
}

int seek_proc(void* p, long offset, int mode, int* error) {
    return int(wide_seek_proc(p, offset, mode, error));
}

// Memory is always readable: while watched, tell the channel so from the event loop.
void timer_proc(void* p) {
    auto* mc = static_cast<MemoryChannel*>(p);
    // The token is cleared before notifying, because the fired timer is gone; a later watch_proc
    // with TCL_READABLE then creates a new one.
    mc->timer = nullptr;
    Tcl_NotifyChannel(mc->channel, mc->interest & TCL_READABLE);
}

void watch_proc(void* p, int mask) {
    auto* mc = static_cast<MemoryChannel*>(p);
    mc->interest = mask;
    // At most one timer is pending at a time; once reading is no longer watched, the pending one
    // is cancelled.
    if ((mask & TCL_READABLE) && !mc->timer) mc->timer = Tcl_CreateTimerHandler(0, timer_proc, mc);
    else if (!(mask & TCL_READABLE) && mc->timer) {
        Tcl_DeleteTimerHandler(mc->timer);
        mc->timer = nullptr;
    }
}

int close_proc(void* p, Tcl_Interp*) {
    auto* mc = static_cast<MemoryChannel*>(p);
    // A pending timer is cancelled first, so it never runs with the freed MemoryChannel.
    if (mc->timer) Tcl_DeleteTimerHandler(mc->timer);
    delete mc;
    return 0;
}

// No operating-system handle lies behind the channel.
int get_handle_proc(void*, int, void**) { return TCL_ERROR; }

Tcl_ChannelType memory_channel_type = {
    "archivefile", TCL_CHANNEL_VERSION_5, close_proc, input_proc, output_proc, seek_proc,
    nullptr, nullptr, watch_proc, get_handle_proc,
    nullptr, nullptr, nullptr, nullptr, wide_seek_proc, nullptr, nullptr,
};

} // namespace

Tcl_Channel open_memory_channel(std::string contents) {
    auto* mc = new MemoryChannel;
    mc->data = std::move(contents);
    const std::string name = "archivefile" + std::to_string(++g_counter);
    mc->channel = Tcl_CreateChannel(&memory_channel_type, name.c_str(), mc, TCL_READABLE);
    return mc->channel;
}

} // namespace dovrel::archive
