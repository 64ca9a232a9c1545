// Interpreters initialised from the archive mounted at the kit path, with Tcl's installed script
// library out of reach (TCL_LIBRARY points nowhere in this test's environment).

#include "runtime/archive_kit.h"
#include "runtime/interpreter.h"
#include "runtime/kit_path.h"
#include "runtime/kit_startup.h"
#include "testsupport/scratch_env.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <thread>

namespace dovrel {
namespace {

// The archive the build appends to dovrel, used here as a kit of its own.
const std::string& kit() {
    static const std::string path = [] {
        std::string p = test::binary_dir() + "/dovrel.archive";
        kit::set_kit_path(p);
        return p;
    }();
    return path;
}

class KitInterp : public testing::Test {
protected:
    void SetUp() override {
        kit();
        auto started = kit::start_kit();
        ASSERT_TRUE(started.ok()) << started.error();
        auto made = create_interpreter();
        ASSERT_TRUE(made.ok()) << made.error();
        m_interp = std::move(made.value());
    }
    // The result of script, or "ERROR: <message>".
    std::string eval(const std::string& script) {
        const int code = Tcl_Eval(m_interp.get(), script.c_str());
        std::string result = Tcl_GetStringResult(m_interp.get());
        return code == TCL_OK ? result : "ERROR: " + result;
    }
    InterpPtr m_interp;
};

TEST_F(KitInterp, LibraryAndPackagesComeFromTheKit) {
    EXPECT_EQ(eval("info library"), kit() + "/lib/tcl8.6");
    EXPECT_EQ(eval("package require APPVERSION"), "1.87");
    EXPECT_EQ(eval("encoding system"), "utf-8");
    EXPECT_EQ(eval("set tcl_interactive"), "0");
    EXPECT_EQ(eval("set n 0; foreach d $auto_path { if {[string first [::tcl::kitpath]/ $d] != 0} { incr n } }; set n"), "0")
        << eval("set auto_path");
    // An encoding file is read from the archive.
    EXPECT_EQ(eval("encoding convertfrom cp1252 \\x80"), "\xE2\x82\xAC");
}

TEST_F(KitInterp, FileCommandsBelowTheKit) {
    const std::string k = "[::tcl::kitpath]";
    EXPECT_EQ(eval("file isdirectory " + k), "1");
    EXPECT_EQ(eval("file exists " + k + "/corvane.inf"), "1");
    EXPECT_EQ(eval("file isfile " + k + "/lib/APPVERSION/pkgIndex.tcl"), "1");
    EXPECT_EQ(eval("file exists " + k + "/nothing.tcl"), "0");
    EXPECT_EQ(eval("file size " + k + "/lib/tcl8.6/init.tcl"), eval("file size /usr/share/tcltk/tcl8.6/init.tcl"));
    EXPECT_EQ(eval("expr {[file mtime " + k + "/boot.tcl] > 0}"), "1");
    EXPECT_EQ(eval("lsort [glob -tails -directory " + k + " *.inf *.tcl]"), "boot.tcl corvane.inf");
    EXPECT_EQ(eval("llength [glob -directory " + k + "/lib/tcl8.6/encoding *.enc]") != "0", true);
    EXPECT_EQ(eval("source " + k + "/lib/APPVERSION/appversion.tcl; package present APPVERSION"), "1.87");
    EXPECT_EQ(eval("cd " + k + "/lib; set p [pwd]; cd /; set p"), kit() + "/lib");
}

TEST_F(KitInterp, VersionRecordKeysInOrder) {
    EXPECT_EQ(eval("set f [open [::tcl::kitpath]/corvane.inf]; set d [read $f]; close $f; dict keys $d"),
              "FileDescription FileVersion LegalCopyright OriginalFilename ProductName CompanyName ProductVersion");
    EXPECT_EQ(eval("join [list [dict get $d FileVersion] [dict get $d ProductVersion] [dict get $d OriginalFilename] [dict get $d CompanyName]] /"),
              "1.87/1.87/Dovrel.exe/BRANNICK");
}

struct ReadOnlyCase {
    const char* name;
    const char* script;
    const char* error;
};

class KitReadOnly : public KitInterp, public testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(KitReadOnly, Refused) {
    const std::string result = eval(std::string("set k [::tcl::kitpath]; ") + GetParam().script);
    EXPECT_NE(result.find(GetParam().error), std::string::npos) << result;
    EXPECT_EQ(eval("file exists $k/new"), "0");
}

INSTANTIATE_TEST_SUITE_P(Rows, KitReadOnly, testing::Values(
    ReadOnlyCase{"open_write", "open $k/new w", "read-only file system"},
    ReadOnlyCase{"open_append_existing", "open $k/boot.tcl a", "read-only file system"},
    ReadOnlyCase{"open_read_write", "open $k/boot.tcl r+", "read-only file system"},
    ReadOnlyCase{"mkdir", "file mkdir $k/new", "read-only file system"},
    ReadOnlyCase{"delete_file", "file delete $k/boot.tcl", "read-only file system"},
    ReadOnlyCase{"delete_dir", "file delete -force $k/lib", "read-only file system"},
    ReadOnlyCase{"rename_inside", "file rename $k/boot.tcl $k/new", "read-only file system"},
    ReadOnlyCase{"set_mtime", "file mtime $k/boot.tcl 0", "read-only file system"},
    ReadOnlyCase{"open_directory", "open $k/lib", "illegal operation on a directory"},
    ReadOnlyCase{"open_missing", "open $k/new", "no such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// ::tcl::kitpath (package corvanepath).
struct KitpathCase {
    const char* name;
    const char* script;
    const char* expected;  // "<kit>" stands for the kit path
};

class Kitpath : public KitInterp, public testing::WithParamInterface<KitpathCase> {};

TEST_P(Kitpath, Behaves) {
    std::string expected = GetParam().expected;
    if (auto at = expected.find("<kit>"); at != std::string::npos) expected.replace(at, 5, kit());
    EXPECT_EQ(eval(GetParam().script), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, Kitpath, testing::Values(
    KitpathCase{"no_argument_gives_kit", "::tcl::kitpath", "<kit>"},
    KitpathCase{"variable_gives_kit", "set ::tcl::kitpath", "<kit>"},
    KitpathCase{"two_arguments_usage", "::tcl::kitpath a b", "ERROR: wrong # args: should be \"::tcl::kitpath ?path?\""},
    KitpathCase{"variable_is_read_only", "set ::tcl::kitpath x", "ERROR: can't set \"::tcl::kitpath\": linked variable is read-only"},
    KitpathCase{"package_version", "package present corvanepath", "1.0"},
    KitpathCase{"static_load_ignores_case", "load {} CorvanePath", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Tcl's module code is loaded at its first use; whichever command uses it first, the module search
// stays inside the kit and the command does what it would with the code loaded from the start.
struct ModuleCase {
    const char* name;
    const char* first_use;
    const char* expected;
};

class ModulePath : public KitInterp, public testing::WithParamInterface<ModuleCase> {};

TEST_P(ModulePath, FirstUseKeepsTheSearchInsideTheKit) {
    EXPECT_EQ(eval(GetParam().first_use), GetParam().expected);
    const std::string paths = eval("::tcl::tm::path list");
    EXPECT_EQ(eval("llength [::tcl::tm::path list]"), "9") << paths;
    EXPECT_EQ(eval("set n 0; foreach d [::tcl::tm::path list] { if {[string first [::tcl::kitpath]/lib/tcl8 $d] != 0} "
                   "{ incr n } }; set n"),
              "0")
        << paths;
    EXPECT_EQ(eval("info commands ::tcl::kitModuleSetup"), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, ModulePath, testing::Values(
    ModuleCase{"path_list", "llength [::tcl::tm::path list]", "9"},
    ModuleCase{"missing_package", "package require nosuchpackage",
               "ERROR: can't find package nosuchpackage"},
    ModuleCase{"package_in_the_kit", "package require APPVERSION", "1.87"},
    ModuleCase{"roots", "::tcl::tm::roots {}", ""},
    ModuleCase{"list_command", "llength [::tcl::tm::list]", "9"},
    ModuleCase{"module_of_the_library", "package require msgcat", "1.6.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards against Tcl's own commands failing for want of a package the archive carries in a folder
// the module search did not look in: `clock format` gave "can't find package msgcat 1.6". A safe
// child (rule conditions and assignments) reaches its parent's clock through an alias.
struct ClockCase {
    const char* name;
    const char* script;
    const char* expected;
};

class KitClock : public KitInterp, public testing::WithParamInterface<ClockCase> {};

TEST_P(KitClock, Works) {
    EXPECT_EQ(eval(GetParam().script), GetParam().expected);
    EXPECT_EQ(eval("interp create -safe c; set r [c eval {" + std::string(GetParam().script) + "}]; interp delete c; set r"),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, KitClock, testing::Values(
    ClockCase{"format", "clock format 86400 -format {%Y-%m-%d %H} -gmt 1", "1970-01-02 00"},
    ClockCase{"scan", "clock scan {1970-01-02 01:00} -format {%Y-%m-%d %H:%M} -gmt 1", "90000"},
    ClockCase{"add", "clock add 0 1 day 2 hours -gmt 1", "93600"},
    // The hour as two digits: Tcl reads "08" and "09" as bad octal, so `string is integer` failed
    // this row from 08:00 to 09:59.
    ClockCase{"format_now", "regexp {^[0-2][0-9]$} [clock format [clock seconds] -format %H]", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KitInterp, SettingKitpathChangesVariableButNotTheMount) {
    EXPECT_EQ(eval("::tcl::kitpath /elsewhere/kit"), "/elsewhere/kit");
    EXPECT_EQ(eval("set ::tcl::kitpath"), "/elsewhere/kit");
    kit::set_kit_path(kit());
    // Later interpreters still find their library in the mounted archive.
    auto again = create_interpreter();
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(eval("file isdirectory " + kit()), "1");
}

TEST_F(KitInterp, ExecutableArchiveServesFilesToCxx) {
    auto kit_archive = archive::executable_archive();
    ASSERT_TRUE(kit_archive.ok()) << kit_archive.error();
    EXPECT_EQ((*kit_archive)->read_file("lib/APPVERSION/appversion.tcl").value_or("").find("package provide APPVERSION 1.87") != std::string::npos, true);
    auto lib = (*kit_archive)->list_dir("lib");
    ASSERT_TRUE(lib.ok());
    EXPECT_EQ(lib->size(), 2u) << "APPVERSION and tcl8.6";
}

// A worker thread's first interpreter and a child interpreter in it see the same archive with no set-up.
TEST_F(KitInterp, WorkerThreadAndChildInterpreter) {
    std::string library, version, child;
    std::thread worker([&] {
        struct Release {
            ~Release() { release_thread_tcl(); }
        } release;
        auto interp = create_interpreter();
        if (!interp) {
            library = "ERROR: " + interp.error();
            return;
        }
        Tcl_Interp* in = interp->get();
        Tcl_Eval(in, "info library");
        library = Tcl_GetStringResult(in);
        Tcl_Eval(in, "source [::tcl::kitpath]/lib/APPVERSION/appversion.tcl; package present APPVERSION");
        version = Tcl_GetStringResult(in);
        Tcl_Eval(in, "interp create c; c eval {list [info library] [package require APPVERSION]}");
        child = Tcl_GetStringResult(in);
    });
    worker.join();
    EXPECT_EQ(library, kit() + "/lib/tcl8.6");
    EXPECT_EQ(version, "1.87");
    EXPECT_EQ(child, kit() + "/lib/tcl8.6 1.87");
}

} // namespace
} // namespace dovrel
