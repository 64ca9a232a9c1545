// Command objects: state propagation and invocation.

#include "widgets/command_action.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A state command runs on every set_state call, even when the state does not change. Attaching
// under a key that already holds a command replaces it, so only the later "b2" command answers.
TEST(CommandAction, ConfiguringTheSameStateStillCallsEveryStateCommand) {
    gu::CommandAction action("action.File.save", [](const QStringList&) { return QVariant(); });
    QStringList seen;
    action.attach("a", [&](const QString& s) { seen << "a:" + s; });
    action.attach("b", [&](const QString& s) { seen << "b:" + s; });
    action.attach("b", [&](const QString& s) { seen << "b2:" + s; });  // same key: one command
    action.set_state("normal");
    // Sorting makes the check ignore the order in which the commands run; only which commands ran,
    // and with which state, is asserted.
    seen.sort();
    EXPECT_EQ(seen, QStringList({"a:normal", "b2:normal"}));
}

TEST(CommandAction, InvokeRunsOnlyWhenNormal) {
    int runs = 0;
    QStringList last_args;
    gu::CommandAction action(
        "sm_start",
        [&](const QStringList& args) {
            ++runs;
            last_args = args;
            return QVariant(42);
        },
        "disabled");
    // The action was created in state "disabled", so invoke does not run the callback and returns
    // an invalid QVariant.
    EXPECT_FALSE(action.invoke({"x"}).isValid());
    EXPECT_EQ(runs, 0);
    action.set_state("normal");
    // Once the state is "normal", invoke passes its arguments through unchanged and returns the
    // callback's value.
    EXPECT_EQ(action.invoke({"x", "y"}).toInt(), 42);
    EXPECT_EQ(last_args, QStringList({"x", "y"}));
}

TEST(CommandAction, OwnerDestroyedDetachesItsCommands) {
    gu::CommandAction action("a", nullptr);
    auto* owner = new QWidget;
    int calls = 0;
    // Giving an owner ties each command to that widget's lifetime, so deleting the widget removes
    // both keys.
    action.attach("one", [&](const QString&) { ++calls; }, owner);
    action.attach("two", [&](const QString&) { ++calls; }, owner);
    delete owner;
    EXPECT_FALSE(action.is_attached("one"));
    EXPECT_FALSE(action.is_attached("two"));
    // After the owner is gone, set_state reaches no command, so the counter stays at zero.
    action.set_state("disabled");
    EXPECT_EQ(calls, 0);
}

TEST(CommandAction, ErrorOfAStateCommandReachesTheCaller) {
    gu::CommandAction action("a", nullptr);
    action.attach("bad", [](const QString&) { throw std::runtime_error("state command failed"); });
    // An exception thrown by a state command is not caught inside set_state; it reaches the
    // caller.
    EXPECT_THROW(action.set_state("disabled"), std::runtime_error);
}

} // namespace
