// Tests of shared libraries with real modules built by the test suite: the
// order in which decorated names are tried, modules that cannot be loaded,
// symbol lookup failures by kind of handle, unloading, copies and loading by
// name.
#include "kw/zul/osdep/SharedLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "BundleFixture.h"
#include "FileTestSupport.h"
#include "InterfaceSlots.h"
#include "TestSupport.h"
#include "ThrowSite.h"
#include "kw/zul/osdep/OSException.h"

namespace osdep = kw::zul::osdep;
namespace ex = kw::zul::exception;
using kwtest::ExpectThrowAt;
using kwtest::Text;
using kwtest::Wide;
using osdep::SharedLibrary;

namespace {

// The source name that ExpectThrowAt looks for by default. Lookups in a loaded bundle fail in
// another source, so that test passes its own name instead.
constexpr const char* kSource = "kw/zul/osdep/SharedLibrary";
constexpr const char* kAnswer = "kwtest_answer";

using IntFunction = int (*)();

// Looks the name up with false as second argument, so a missing symbol throws here instead of
// giving a null pointer to call. The cast is unchecked: the name must belong to a function that
// takes nothing and returns int.
int Call(SharedLibrary& library, const char* name) {
    auto f = reinterpret_cast<IntFunction>(library.GetSymbol(name, false));
    return f();
}

class SharedLibraryTest : public kwtest::TempDirTest {
protected:
    // The library's lookup of a missing name, which must fail as E at line.
    template <class E>
    static void ExpectMissingSymbolThrows(SharedLibrary& library, int32_t wideLine,
                                          int32_t narrowLine, const char* file = kSource) {
        // The wide and the narrow overload can throw from different lines, hence the two line
        // parameters. The exception type is a parameter too, because plain libraries fail with
        // PosixError and bundles with CarbonError.
        ExpectThrowAt<E>([&] { library.GetSymbol(Wide("kwtest_nope"), false); }, file, wideLine);
        ExpectThrowAt<E>([&] { library.GetSymbol("kwtest_nope", false); }, file, narrowLine);
        // With true as second argument the same miss gives null and throws nothing, in both
        // overloads.
        EXPECT_EQ(library.GetSymbol(Wide("kwtest_nope"), true), nullptr);
        EXPECT_EQ(library.GetSymbol("kwtest_nope", true), nullptr);
    }
};

TEST_F(SharedLibraryTest, ANameWithoutExtensionTriesFrameworkThenBundleThenLibrary) {
    // The candidates are added from the last tried to the first, and the earlier ones stay in
    // place. Each new object asks for the same "foo", so a changed loaded path can only come from
    // the order of the search.
    kwtest::InstallFixture("SharedLibrary_good.so", P("libfoo.so"));
    {
        SharedLibrary library(W("foo"));
        ASSERT_TRUE(library.IsLoaded());
        EXPECT_EQ(Text(library.GetLoadedPath()), P("libfoo.so"));
        EXPECT_EQ(Call(library, kAnswer), 42);
    }
    kwtest::MakeBundle(P("foo.bundle"), "foo");
    {
        SharedLibrary library(W("foo"));
        ASSERT_TRUE(library.IsLoaded());
        // libfoo.so is still there, so this shows the bundle being preferred and not merely found.
        EXPECT_EQ(Text(library.GetLoadedPath()), P("foo.bundle"));
        EXPECT_EQ(Call(library, kAnswer), 42);
    }
    kwtest::MakeBundle(P("foo.framework"), "foo");
    SharedLibrary library(W("foo"));
    EXPECT_EQ(Text(library.GetLoadedPath()), P("foo.framework"));
    // The requested path stays as the caller gave it; the decoration shows up in the loaded path
    // alone.
    EXPECT_EQ(Text(library.GetRequestedPath()), P("foo"));
}

TEST_F(SharedLibraryTest, ANameWithAnExtensionIsUsedUnchanged) {
    kwtest::InstallFixture("SharedLibrary_good.so", P("foo.so"));
    SharedLibrary plain(W("foo.so"));
    ASSERT_TRUE(plain.IsLoaded());
    EXPECT_EQ(Text(plain.GetLoadedPath()), P("foo.so"));

    // Tried as a bundle first: a bundle directory of that very name wins.
    kwtest::MakeBundle(P("dir.so"), "exe");
    SharedLibrary bundle(W("dir.so"));
    ASSERT_TRUE(bundle.IsLoaded());
    EXPECT_EQ(Text(bundle.GetLoadedPath()), P("dir.so"));
    EXPECT_EQ(Call(bundle, kAnswer), 42);
}

TEST_F(SharedLibraryTest, AModuleThatCannotBeLoadedLeavesTheObjectUnloaded) {
    // The file carries the decorated name, so "junk" is found and then rejected for its content,
    // while "missing" has no file at all.
    kwtest::WriteFile(P("libjunk.so"), "this is not a shared library");
    kwtest::InstallFixture("SharedLibrary_unresolved.so", P("libunresolved.so"));
    for (const char* name : {"missing", "junk", "unresolved"}) {
        SharedLibrary library(W(name));
        EXPECT_FALSE(library.IsLoaded()) << name;
        EXPECT_TRUE(library.GetLoadedPath().empty()) << name;
        // The constructor does not throw for a module that fails to load. Without a check of
        // IsLoaded, the failure first surfaces here, at the symbol lookup.
        ExpectMissingSymbolThrows<osdep::PosixError>(library, osdep::kNoLibrarySymbolLine,
                                                     osdep::kNarrowNoLibrarySymbolLine);
    }
}

TEST_F(SharedLibraryTest, AFailedLoadSaysWhyAndALoadedOneSaysNothing) {
    kwtest::WriteFile(P("libjunk.so"), "this is not a shared library");
    kwtest::InstallFixture("SharedLibrary_unresolved.so", P("libunresolved.so"));
    kwtest::InstallFixture("SharedLibrary_good.so", P("libfoo.so"));
    struct Case {
        const char* name;
        const char* why;  // part of the loader's text; "" when it loads
    } const cases[] = {
        {"missing", "No such file"},
        {"junk", "libjunk.so"},
        {"unresolved", "undefined symbol"},
        {"foo", ""},
    };
    for (const Case& c : cases) {
        SharedLibrary library(W(c.name));
        // Copied into a std::string so that the text can be searched; the loader's wording is
        // matched by a fragment, not as a whole.
        const std::string why = library.GetLoadError().c_str();
        if (*c.why == '\0') {
            EXPECT_TRUE(library.IsLoaded()) << c.name;
            EXPECT_EQ(why, "") << c.name;
        } else {
            EXPECT_FALSE(library.IsLoaded()) << c.name;
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        }
    }
}

TEST_F(SharedLibraryTest, SymbolLookupFailuresOfALibrary) {
    kwtest::InstallFixture("SharedLibrary_good.so", P("libfoo.so"));
    SharedLibrary library(W("foo"));
    ASSERT_TRUE(library.IsLoaded());
    ExpectMissingSymbolThrows<osdep::PosixError>(library, osdep::kSymbolNotFoundLine,
                                                 osdep::kNarrowSymbolNotFoundLine);
    // The helper above has already shown that this lookup throws, so the checks in the handler do
    // run.
    try {
        library.GetSymbol("kwtest_nope", false);
    } catch (const osdep::PosixError& e) {
        // Both codes are 0 for a missing symbol, so the message is what tells the caller which
        // name was missing.
        EXPECT_EQ(e.GetCode(), 0);
        EXPECT_EQ(e.GetErrorCode(), 0u);
        EXPECT_NE(std::string(e.what()).find("kwtest_nope"), std::string::npos) << e.what();
    }
}

TEST_F(SharedLibraryTest, SymbolLookupFailuresOfABundle) {
    kwtest::MakeBundle(P("foo.bundle"), "foo");
    SharedLibrary library(W("foo"));
    ASSERT_TRUE(library.IsLoaded());
    // Wide and narrow lookups in a loaded bundle are expected to fail at one and the same line, so
    // 90 is given twice.
    ExpectMissingSymbolThrows<osdep::CarbonError>(library, 90, 90, "kw/zul/osdep/Bundle");
    try {
        library.GetSymbol("kwtest_nope", false);
    } catch (const osdep::CarbonError& e) {
        // Unlike in a plain library, the two codes differ here and the text does not name the
        // symbol.
        EXPECT_EQ(e.GetCode(), -1);
        EXPECT_EQ(e.GetErrorCode(), 42u);
        EXPECT_STREQ(e.what(), "Unknown error code");
    }
    // Unloaded, the object still knows that its module was a bundle.
    library.Unload();
    ExpectMissingSymbolThrows<osdep::CarbonError>(library, osdep::kNoBundleSymbolLine,
                                                  osdep::kNarrowNoBundleSymbolLine);
}

TEST_F(SharedLibraryTest, UnloadTwiceIsHarmlessAndLoadLoadsAgain) {
    kwtest::InstallFixture("SharedLibrary_good.so", P("libfoo.so"));
    SharedLibrary library(W("foo"));
    // The function returns how often it has been called in this mapping of the module. Going from
    // 1 to 2 shows that both calls reached the same copy, and a later 1 shows a reload.
    EXPECT_EQ(Call(library, "kwtest_count_calls"), 1);
    EXPECT_EQ(Call(library, "kwtest_count_calls"), 2);
    library.Unload();
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    // Unload drops the module but keeps both paths. The requested one is what Load without
    // arguments goes back to below.
    EXPECT_EQ(Text(library.GetRequestedPath()), P("foo"));
    EXPECT_EQ(Text(library.GetLoadedPath()), P("libfoo.so"));

    library.Load();
    ASSERT_TRUE(library.IsLoaded());
    EXPECT_EQ(Call(library, "kwtest_count_calls"), 1);  // a fresh copy of the code
}

TEST_F(SharedLibraryTest, LoadByNameOnlyWhileNothingHasLoaded) {
    kwtest::InstallFixture("SharedLibrary_good.so", P("libfoo.so"));
    SharedLibrary library;
    // A failed load leaves the loaded path empty, which is why a second Load by name is still
    // accepted.
    library.Load(W("missing"));
    EXPECT_FALSE(library.IsLoaded());
    library.Load(W("foo"));
    ASSERT_TRUE(library.IsLoaded());
    EXPECT_EQ(Text(library.GetRequestedPath()), P("foo"));
    ExpectThrowAt<ex::InvalidOperation>([&] { library.Load(W("foo")); }, kSource,
                                        osdep::kAlreadyLoadedLine);
    library.Unload();  // the loaded path stays, and so does the refusal
    ExpectThrowAt<ex::InvalidOperation>([&] { library.Load(W("foo")); }, kSource,
                                        osdep::kAlreadyLoadedLine);
}

// A library whose Load is replaced, counting the calls that reach it.
class CountingLibrary : public SharedLibrary {
public:
    using SharedLibrary::Load;
    // This override would hide the overload that takes a name; the using-declaration above keeps
    // it callable on a CountingLibrary.
    void Load() override {
        ++loads;
        SharedLibrary::Load();
    }
    int loads = 0;
};

TEST_F(SharedLibraryTest, LoadByNameGoesThroughTheReplaceableLoad) {
    // Pins the positions of the virtual functions, so reordering or inserting virtuals ahead of
    // them fails here. The cast below selects the overload without arguments, since the bare name
    // Load is ambiguous.
    EXPECT_EQ(kwtest::SlotOf(&SharedLibrary::Unload), 2);
    EXPECT_EQ(kwtest::SlotOf(static_cast<void (SharedLibrary::*)()>(&SharedLibrary::Load)), 3);

    kwtest::InstallFixture("SharedLibrary_good.so", P("libfoo.so"));
    CountingLibrary library;
    library.Load(W("foo"));
    // Load by name must reach the override exactly once; a direct call to the base version would
    // leave the counter at 0.
    EXPECT_EQ(library.loads, 1);
    EXPECT_TRUE(library.IsLoaded());
}

TEST_F(SharedLibraryTest, LoadingWhileLoadedKeepsTheModule) {
    kwtest::InstallFixture("SharedLibrary_good.so", P("libfoo.so"));
    SharedLibrary library(W("foo"));
    EXPECT_EQ(Call(library, "kwtest_count_calls"), 1);
    library.Load();
    // The count goes on to 2. Had Load dropped the module and mapped it afresh, it would be 1
    // again, as in the unload test.
    EXPECT_EQ(Call(library, "kwtest_count_calls"), 2);
}

TEST_F(SharedLibraryTest, CopiesHoldTheirOwnHandle) {
    kwtest::InstallFixture("SharedLibrary_good.so", P("libfoo.so"));
    SharedLibrary original(W("foo"));
    {
        SharedLibrary copy(original);
        EXPECT_TRUE(copy.IsLoaded());
        EXPECT_EQ(Text(copy.GetLoadedPath()), P("libfoo.so"));
        // Unloading the copy must release the copy's handle alone; the original's function is
        // called afterwards to prove that the code is still mapped.
        copy.Unload();
    }
    EXPECT_EQ(Call(original, kAnswer), 42);

    SharedLibrary assigned;
    assigned = original;
    EXPECT_TRUE(assigned.IsLoaded());
    SharedLibrary unloaded(W("missing"));
    SharedLibrary copyOfUnloaded(unloaded);
    EXPECT_FALSE(copyOfUnloaded.IsLoaded());

    // The loaded state and the requested path move together: the object made for "missing" ends up
    // loaded and reports "foo".
    assigned.Swap(unloaded);
    EXPECT_FALSE(assigned.IsLoaded());
    EXPECT_TRUE(unloaded.IsLoaded());
    EXPECT_EQ(Text(unloaded.GetRequestedPath()), P("foo"));
}

TEST_F(SharedLibraryTest, CopiesOfABundleLibrary) {
    kwtest::MakeBundle(P("foo.bundle"), "foo");
    SharedLibrary original(W("foo"));
    SharedLibrary copy(original);
    // The reverse of the plain library case: here the original goes first and the copy has to keep
    // the bundle usable.
    original.Unload();
    EXPECT_TRUE(copy.IsLoaded());
    EXPECT_EQ(Call(copy, kAnswer), 42);
}

// Whether the module at path is mapped in this process.
bool IsMapped(const std::string& path) {
    // RTLD_NOLOAD maps nothing and gives a handle only if the module is already resident. Such a
    // handle adds a reference, so it is closed again; otherwise the check itself would keep the
    // module mapped.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

TEST_F(SharedLibraryTest, DestroyingUnloadsUnlessAskedNotTo) {
    // Two files with the same content, so that each has a mapping of its own and the kept one
    // cannot hold the other in memory.
    kwtest::InstallFixture("SharedLibrary_good.so", P("libunloaded.so"));
    kwtest::InstallFixture("SharedLibrary_good.so", P("libkept.so"));
    {
        SharedLibrary library(W("unloaded"));
        ASSERT_TRUE(IsMapped(P("libunloaded.so")));
    }
    EXPECT_FALSE(IsMapped(P("libunloaded.so")));
    { SharedLibrary library(W("kept"), false, true); }
    // The object is gone, but its third constructor argument was true, so the module stays mapped.
    EXPECT_TRUE(IsMapped(P("libkept.so")));
}

TEST_F(SharedLibraryTest, ANarrowPathIsWidenedWithTheLocale) {
    // Five bytes but three characters. Widening byte by byte would give five characters and a path
    // that no longer names this directory.
    const std::string dir = P("\xC3\xA9t\xC3\xA9");  // "été" in UTF-8
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    kwtest::InstallFixture("SharedLibrary_good.so", dir + "/libfoo.so");
    SharedLibrary library(kw::zul::AnsiString((dir + "/foo").c_str()));
    ASSERT_TRUE(library.IsLoaded());
    EXPECT_EQ(Text(library.GetLoadedPath()), dir + "/libfoo.so");
}

TEST(SharedLibraryEmpty, ADefaultObjectLoadsNothing) {
    SharedLibrary library;
    // With an empty requested path Load does nothing and does not throw; only a symbol lookup
    // reports the lack of a library.
    library.Load();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(library.GetRequestedPath().empty());
    ExpectThrowAt<osdep::PosixError>([&] { library.GetSymbol("x", false); }, kSource,
                                     osdep::kNarrowNoLibrarySymbolLine);
    EXPECT_EQ(Text(SharedLibrary::DecorateName(Wide("/x/foo"))), "/x/foo");
}

}  // namespace
