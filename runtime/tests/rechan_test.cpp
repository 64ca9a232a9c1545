// The reflected channel `rechan`: callbacks, EBADF failures, naming and the readable-event rule.

#include "runtime/interpreter.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <cctype>
#include <thread>

namespace dovrel {
namespace {

// Channel numbers differ from run to run: "rechan<digits>" becomes "CH".
std::string mask_channel_names(std::string text) {
    // A hit becomes CH only when at least one digit follows "rechan". The search resumes two
    // characters on, just past the inserted CH or past "re" of a bare word, so "rechan12 rechan3"
    // becomes "CH CH".
    for (size_t at = 0; (at = text.find("rechan", at)) != std::string::npos;) {
        size_t end = at + 6;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end > at + 6) text.replace(at, end - at, "CH");
        at += 2;
    }
    return text;
}

// Gives each test a fresh interpreter with rechan loaded, a handler that logs every call into
// ::calls and answers from ::reply or fails on ::fail, and a channel in ch. The mode rows show 2
// as read-only and 4 as write-only, so mode 6 opens both ways.
class Rechan : public testing::Test {
protected:
    // The script ends with the regexp check on the new channel's name, so the whole set-up passes
    // only if its result is "1".
    void SetUp() override {
        auto made = create_interpreter();
        ASSERT_TRUE(made.ok()) << made.error();
        m_interp = std::move(made.value());
        // A handler that logs every call and answers from ::reply(<op>).
        ASSERT_EQ(eval(R"(
            load {} rechan
            set ::calls {}
            array set ::reply {read abc write 0 seek 0 close {}}
            proc handler {tag op chan args} {
                lappend ::calls [list $tag $op {*}$args]
                if {[info exists ::fail($op)]} { error "handler fails $op" }
                if {$op eq "write"} { return [expr {$::reply(write) eq "all" ? [string length [lindex $args 0]] : $::reply(write)}] }
                return $::reply($op)
            }
            set ch [rechan {handler T} 6]
            regexp {^rechan[0-9]+$} $ch)"), "1");
    }
    // Errors come back as text prefixed "ERROR: ", so the table rows compare success and failure
    // alike as plain strings.
    std::string eval(const std::string& script) {
        const int code = Tcl_Eval(m_interp.get(), script.c_str());
        std::string result = Tcl_GetStringResult(m_interp.get());
        return code == TCL_OK ? result : "ERROR: " + result;
    }
    InterpPtr m_interp;
};

struct ChannelCase {
    const char* name;
    const char* setup;   // run before script
    const char* script;  // its result is checked
    const char* result;
    // Each entry is a list of the handler's tag, the operation and its arguments, as the handler
    // appends them.
    const char* calls;   // the handler calls made by script
};

class RechanOps : public Rechan, public testing::WithParamInterface<ChannelCase> {};

// The setup's own result is ignored. ::calls is cleared after it, so only calls made by script are
// compared.
TEST_P(RechanOps, Table) {
    const auto& c = GetParam();
    eval(c.setup);
    eval("set ::calls {}");
    EXPECT_EQ(mask_channel_names(eval(c.script)), c.result);
    EXPECT_EQ(eval("set ::calls"), c.calls);
}

// In the seek rows the handler gets the offset and 0 for start, 1 for current, 2 for end. tell
// issues its own "seek 0 1", which is why seek_from_start logs two calls.
INSTANTIATE_TEST_SUITE_P(Rows, RechanOps, testing::Values(
    // The channel layer asks for a whole buffer (4096 bytes) whatever the script reads.
    ChannelCase{"read_gives_callback_bytes", "", "read $ch 3", "abc", "{T read 4096}"},
    ChannelCase{"read_more_than_wanted_is_ebadf", "set ::reply(read) [string repeat x 4097]", "read $ch 2", "ERROR: error reading \"CH\": bad file number", "{T read 4096}"},
    ChannelCase{"read_callback_error_is_ebadf", "set ::fail(read) 1", "read $ch 3", "ERROR: error reading \"CH\": bad file number", "{T read 4096}"},
    ChannelCase{"write_passes_bytes", "set ::reply(write) all", "puts -nonewline $ch hello; flush $ch", "", "{T write hello}"},
    ChannelCase{"write_more_than_given_is_ebadf", "set ::reply(write) 9", "puts -nonewline $ch hi", "ERROR: error writing \"CH\": bad file number", "{T write hi}"},
    ChannelCase{"write_not_integer_is_ebadf", "set ::reply(write) many", "puts -nonewline $ch hi", "ERROR: error writing \"CH\": bad file number", "{T write hi}"},
    ChannelCase{"seek_from_start", "set ::reply(seek) 10", "seek $ch 10 start; tell $ch", "10", "{T seek 10 0} {T seek 0 1}"},
    ChannelCase{"seek_from_end", "set ::reply(seek) 4", "seek $ch -2 end", "", "{T seek -2 2}"},
    ChannelCase{"seek_negative_result_is_ebadf", "set ::reply(seek) -1", "seek $ch 0 current", "ERROR: error during seek on \"CH\": bad file number", "{T seek 0 1}"},
    ChannelCase{"seek_not_integer_is_ebadf", "set ::reply(seek) far", "seek $ch 1", "ERROR: error during seek on \"CH\": bad file number", "{T seek 1 0}"},
    ChannelCase{"close_calls_back_and_ignores_error", "set ::fail(close) 1", "close $ch", "", "{T close}"},
    ChannelCase{"result_left_unchanged", "", "set r before; read $ch 3; set r", "before", "{T read 4096}"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
    const char* name;
    const char* script;
    const char* result;
};

class RechanModes : public Rechan, public testing::WithParamInterface<ModeCase> {};

// Each row makes its own channel and clears ::calls itself, so only a call made by the failing
// operation would show.
TEST_P(RechanModes, Table) {
    EXPECT_EQ(mask_channel_names(eval(GetParam().script)), GetParam().result);
    EXPECT_EQ(eval("set ::calls"), "") << "no callback for a mode the channel lacks";
}

// The last three rows fail while reading rechan's arguments, before any channel exists.
INSTANTIATE_TEST_SUITE_P(Rows, RechanModes, testing::Values(
    ModeCase{"read_only_cannot_write", "set c [rechan {handler R} 2]; set ::calls {}; puts -nonewline $c x",
             "ERROR: channel \"CH\" wasn't opened for writing"},
    ModeCase{"write_only_cannot_read", "set c [rechan {handler W} 4]; set ::calls {}; read $c 1",
             "ERROR: channel \"CH\" wasn't opened for reading"},
    ModeCase{"usage", "set ::calls {}; rechan onlyone", "ERROR: wrong # args: should be \"rechan command mode\""},
    ModeCase{"prefix_not_a_list", "set ::calls {}; rechan \"a {b\" 2", "ERROR: unmatched open brace in list"},
    ModeCase{"mode_not_integer", "set ::calls {}; rechan handler rw", "ERROR: expected integer but got \"rw\""}),
    [](const auto& info) { return std::string(info.param.name); });

// After a read returns no bytes the channel stops reporting readable until a seek or write succeeds.
TEST_F(Rechan, EmptyReadStopsReadableEventsUntilSeek) {
    // The read callback returns nothing, so the readable handler runs once and then stays silent
    // for the 60 ms wait, leaving ::n at 1.
    ASSERT_EQ(eval(R"(
        set ::reply(read) {}
        set ::n 0
        fileevent $ch readable { incr ::n; read $::ch 5 }
        after 60 {set ::done 1}; vwait ::done
        set ::n)"), "1");
    // A successful seek turns readable events back on, so the handler runs again within the second
    // wait.
    ASSERT_EQ(eval(R"(
        set ::reply(seek) 0
        seek $ch 0
        after 60 {set ::done 1}; vwait ::done
        expr {$::n > 1})"), "1");
    // Removes the readable handler before the fixture's interpreter goes away.
    eval("fileevent $ch readable {}");
}

TEST(RechanNaming, ProcessWideCounterAcrossThreads) {
    // Every channel of the process takes the next number, whichever interpreter or thread makes it.
    const auto make = [] {
        auto interp = create_interpreter();
        // On failure the error text is returned instead of a name, and the rfind check below then
        // rejects it.
        if (!interp) return interp.error();
        Tcl_Eval(interp->get(), "load {} rechan; rechan list 2");
        return std::string(Tcl_GetStringResult(interp->get()));
    };
    std::string first;
    std::thread([&] {
        first = make();
        // Called in the worker thread itself, before the thread ends and is joined.
        release_thread_tcl();
    }).join();
    const std::string second = make();
    ASSERT_EQ(first.rfind("rechan", 0), 0u) << first;
    // substr(6) skips "rechan". For example, rechan4 made on the worker thread must be followed by
    // rechan5 on the main thread.
    EXPECT_EQ(std::stoi(second.substr(6)), std::stoi(first.substr(6)) + 1);
}

} // namespace
} // namespace dovrel
