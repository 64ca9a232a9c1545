// The held reference and the value helpers: counts watched through a second reference the test
// holds, so that a reference taken twice or given back twice (a leak or a use after free) shows.

#include "runtime/tcl_obj.h"

#include "runtime/interpreter.h"
#include "runtime/tcl_values.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <utility>

namespace dovrel::tcl {
namespace {

// A value the test holds itself while the reference under test comes and goes.
class Watched {
public:
    Watched() : m_obj(new_obj("watched")) { Tcl_IncrRefCount(m_obj); }
    ~Watched() { Tcl_DecrRefCount(m_obj); }
    Tcl_Obj* get() const { return m_obj; }
    int others() const { return m_obj->refCount - 1; }

private:
    Tcl_Obj* m_obj;
};

TEST(ObjRef, TakesOneReferenceAndGivesItBack) {
    Watched value;
    {
        const ObjRef ref(value.get());
        EXPECT_EQ(ref.get(), value.get());
        EXPECT_EQ(value.others(), 1);
    }
    EXPECT_EQ(value.others(), 0);
}

TEST(ObjRef, MovesItsReferenceWithoutCountingAgain) {
    Watched value;
    ObjRef first(value.get());
    ObjRef second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), value.get());
    EXPECT_EQ(value.others(), 1);
    ObjRef third;
    third = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(value.others(), 1);
}

TEST(ObjRef, AssignmentGivesBackTheValueHeldBefore) {
    Watched old_value;
    Watched new_value;
    ObjRef ref(old_value.get());
    ref = ObjRef(new_value.get());
    EXPECT_EQ(old_value.others(), 0);
    EXPECT_EQ(new_value.others(), 1);
}

TEST(ObjRef, AdoptsAReferenceCountedForTheCaller) {
    Watched value;
    Tcl_IncrRefCount(value.get());  // as Tcl_ExprObj counts its result for the caller
    {
        const ObjRef ref = ObjRef::adopt(value.get());
        EXPECT_EQ(value.others(), 1);
    }
    EXPECT_EQ(value.others(), 0);
}

TEST(NewObj, KeepsEmbeddedNulsAndCharactersBeyondAscii) {
    const std::string utf8("a\0b \xC3\xA4", 6);
    const ObjRef from_utf8(new_obj(utf8));
    EXPECT_EQ(to_string(from_utf8.get()), utf8);
    const ObjRef from_utf16(new_obj(std::u16string_view(u"a\u00E4\u20AC")));
    EXPECT_EQ(Tcl_GetCharLength(from_utf16.get()), 3);
    EXPECT_EQ(to_string(from_utf16.get()), "a\xC3\xA4\xE2\x82\xAC");
}

TEST(EvalWords, PassesWordsAsValuesNeverAsScript) {
    auto interp = create_interpreter(InterpKind::Bare);
    ASSERT_TRUE(interp.ok());
    const std::vector<std::string> words{"[exit 3]", "$x y", "{"};
    ASSERT_EQ(eval_words(interp->get(), {new_obj("list"), new_obj(words[0]), new_obj(words[1]), new_obj(words[2])}),
              TCL_OK);
    EXPECT_EQ(to_string(Tcl_GetObjResult(interp->get())), merge_list(words));
    EXPECT_EQ(eval_words(interp->get(), {new_obj("no_such_command")}), TCL_ERROR);
    EXPECT_EQ(to_string(Tcl_GetObjResult(interp->get())), "invalid command name \"no_such_command\"");
}

TEST(EvalWords, KeepsAValueTheCallerHolds) {
    auto interp = create_interpreter(InterpKind::Bare);
    ASSERT_TRUE(interp.ok());
    Watched value;
    ASSERT_EQ(eval_words(interp->get(), {new_obj("string"), new_obj("length"), value.get()}), TCL_OK);
    Tcl_ResetResult(interp->get());
    EXPECT_EQ(value.others(), 0);
    EXPECT_STREQ(Tcl_GetString(value.get()), "watched");
}

TEST(Interpreter, BareHasTheBuiltInCommandsOnly) {
    auto bare = create_interpreter(InterpKind::Bare);
    ASSERT_TRUE(bare.ok());
    ASSERT_EQ(Tcl_Eval(bare->get(), "lsort -dictionary {b10 B9 a}"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(bare->get()), "a B9 b10");
    // The script library (init.tcl) defines the unknown handler; a bare interpreter never ran it.
    ASSERT_EQ(Tcl_Eval(bare->get(), "info procs unknown"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(bare->get()), "");
}

TEST(ErrorText, WordsLibtclsErrorOnABareInterpreter) {
    const ObjRef text(new_obj("x1"));
    int value = 0;
    EXPECT_EQ(error_text([&](Tcl_Interp* interp) { Tcl_GetIntFromObj(interp, text.get(), &value); }),
              "expected integer but got \"x1\"");
}

} // namespace
} // namespace dovrel::tcl
