// Tests of bundles built at test time: opening by path and beside the host
// executable, loading the executable on first use, what makes a bundle
// without functions, and the lookup failures.
#include "kw/zul/osdep/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BundleFixture.h"
#include "FileTestSupport.h"
#include "PeerProcess.h"
#include "TestSupport.h"
#include "ThrowSite.h"
#include "kw/zul/osdep/OSException.h"

namespace osdep = kw::zul::osdep;
namespace ex = kw::zul::exception;
using kwtest::ExpectThrowAt;
using kwtest::Text;
using kwtest::Wide;
using osdep::Bundle;

namespace {

// Checks bundles, directories with a shared library inside, which the tests build in temporary
// directories. Being valid and being loaded are separate states: opening looks at the directory,
// and the first successful function lookup loads the library, so IsValid and IsExecutableLoaded
// are checked apart. The second argument of GetFunctionPointer chooses how a failure shows: false
// throws, true gives a null pointer. Relative names depend on where the running program lies, so
// they are tried in a separate host process whose output is compared line by line.
constexpr const char* kSource = "kw/zul/osdep/Bundle";

using IntFunction = int (*)();

using BundleTest = kwtest::TempDirTest;

TEST_F(BundleTest, AnAbsoluteNameIsOpenedAsADirectory) {
    kwtest::MakeBundle(P("X.bundle"), "X");
    // A plain file with the right extension, to show that the name alone does not make a bundle:
    // "file" is refused below although file.bundle exists.
    kwtest::WriteFile(P("file.bundle"), "");
    EXPECT_TRUE(Bundle(W("X")).IsValid());
    EXPECT_TRUE(Bundle(W("X.bundle")).IsValid());
    EXPECT_FALSE(Bundle(W("Y")).IsValid());
    EXPECT_FALSE(Bundle(W("file")).IsValid());
    EXPECT_FALSE(Bundle(Wide("")).IsValid());
}

TEST_F(BundleTest, TheExecutableLoadsOnFirstUse) {
    kwtest::MakeBundle(P("X.bundle"), "X");
    Bundle bundle(W("X"));
    EXPECT_FALSE(bundle.IsExecutableLoaded());
    auto answer =
        reinterpret_cast<IntFunction>(bundle.GetFunctionPointer(Wide("kwtest_answer"), false));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(bundle.IsExecutableLoaded());
}

TEST_F(BundleTest, LookupFailures) {
    kwtest::MakeBundle(P("X.bundle"), "X");
    Bundle bundle(W("X"));
    // A function missing from a valid bundle and a lookup in an invalid bundle throw different
    // types. With true as the second argument both give null instead.
    ExpectThrowAt<osdep::CarbonError>(
        [&] { bundle.GetFunctionPointer(Wide("kwtest_nope"), false); }, kSource,
        osdep::kBundleFunctionNotFoundLine, "Unknown error code");
    EXPECT_EQ(bundle.GetFunctionPointer(Wide("kwtest_nope"), true), nullptr);

    Bundle invalid(W("missing"));
    ExpectThrowAt<ex::InvalidOperation>(
        [&] { invalid.GetFunctionPointer(Wide("kwtest_answer"), false); }, kSource,
        osdep::kInvalidBundleLine);
    EXPECT_EQ(invalid.GetFunctionPointer(Wide("kwtest_answer"), true), nullptr);
    EXPECT_FALSE(invalid.IsExecutableLoaded());
}

struct BrokenBundle {
    const char* what;
    const char* plist;       // null: no Info.plist
    const char* executable;  // where the module is put in Contents/MacOS, or null
};

void PrintTo(const BrokenBundle& b, std::ostream* os) { *os << b.what; }

class BundleWithoutFunctions : public ::testing::TestWithParam<BrokenBundle> {};

TEST_P(BundleWithoutFunctions, IsValidButFindsNothing) {
    // The fixture class derives from TestWithParam and not from TempDirTest, so the test makes its
    // own directory.
    kwtest::TempDir dir;
    const std::string path = dir.File("B.bundle");
    std::filesystem::create_directories(path + "/Contents/MacOS");
    const BrokenBundle& b = GetParam();
    if (b.plist) kwtest::WriteFile(path + "/Contents/Info.plist", b.plist);
    if (b.executable) {
        // In the rows with "B" a working library lies in place under the bundle's own name, so the
        // null result shows that it is not picked up without the key in Info.plist.
        kwtest::InstallFixture("SharedLibrary_good.so", path + "/Contents/MacOS/" + b.executable);
    }
    // A module just outside Contents/MacOS, where "../" names would lead.
    kwtest::InstallFixture("SharedLibrary_good.so", path + "/Contents/escape");

    Bundle bundle(Wide(path));
    EXPECT_TRUE(bundle.IsValid());
    EXPECT_EQ(bundle.GetFunctionPointer(Wide("kwtest_answer"), true), nullptr);
    EXPECT_FALSE(bundle.IsExecutableLoaded());
}

// The library does exist where "../escape" leads from Contents/MacOS, so that row would find the
// function if the name were followed. The tests are named by index because the descriptions
// contain spaces and dots, which test names may not.
INSTANTIATE_TEST_SUITE_P(
    Table, BundleWithoutFunctions,
    ::testing::Values(BrokenBundle{"no Info.plist", nullptr, "B"},
                      BrokenBundle{"no executable key",
                                   "<plist><dict><key>CFBundleName</key><string>B</string>"
                                   "</dict></plist>",
                                   "B"},
                      BrokenBundle{"executable missing", nullptr, nullptr},
                      BrokenBundle{"a name leaving the directory",
                                   "<key>CFBundleExecutable</key><string>../escape</string>",
                                   nullptr},
                      BrokenBundle{"not a library",
                                   "<key>CFBundleExecutable</key><string>escape</string>",
                                   nullptr}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(BundleTest, TheExecutableNameIsReadAsXmlText) {
    kwtest::MakeBundle(P("X.bundle"), "a&amp;b", "");
    // The library is installed under the plain name a&b, so the lookup succeeds only if "&amp;"
    // from the property list has been decoded.
    kwtest::InstallFixture("SharedLibrary_good.so", P("X.bundle/Contents/MacOS/a&b"));
    EXPECT_NE(Bundle(W("X")).GetFunctionPointer(Wide("kwtest_answer"), true), nullptr);
}

TEST_F(BundleTest, CopiesShareTheBundle) {
    kwtest::MakeBundle(P("X.bundle"), "X");
    auto original = std::make_unique<Bundle>(W("X"));
    ASSERT_NE(original->GetFunctionPointer(Wide("kwtest_answer"), false), nullptr);
    Bundle copy(*original);
    // The original goes before the copy is used, so the copy must keep the library loaded by
    // itself; otherwise the call to answer would jump into unloaded code.
    original.reset();
    EXPECT_TRUE(copy.IsValid());
    // The copy has made no lookup of its own yet; the loaded state comes from the original.
    EXPECT_TRUE(copy.IsExecutableLoaded());
    auto answer =
        reinterpret_cast<IntFunction>(copy.GetFunctionPointer(Wide("kwtest_answer"), false));
    EXPECT_EQ(answer(), 42);

    Bundle invalid(W("missing"));
    Bundle copyOfInvalid(invalid);
    EXPECT_FALSE(copyOfInvalid.IsValid());
}

TEST_F(BundleTest, RelativeNamesAreFoundBesideTheHostExecutable) {
    // The host program is copied into the temporary directory, so that the place beside the
    // executable is one the test can fill.
    kwtest::InstallFixture("Bundle_host", P("host"));
    // Gives the owner the right to execute the copy, without which it could not be started.
    std::filesystem::permissions(P("host"), std::filesystem::perms::owner_all);
    kwtest::MakeBundle(P("Rel.bundle"), "Rel");
    kwtest::MakeBundle(P("sub/Inner.framework"), "Inner");

    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    // "Rel" is found with its extension added, and the framework through its subdirectory. The
    // last case shows that an absolute path is not searched for beside the host, where a
    // Rel.bundle does exist.
    for (const Case& c :
         {Case{"Rel", {"VALID", "CALLED 42"}}, Case{"sub/Inner.framework", {"VALID", "CALLED 42"}},
          Case{"Missing", {"INVALID", "NOFUNCTION"}},
          Case{"/nonexistent/Rel", {"INVALID", "NOFUNCTION"}}}) {
        kwtest::PeerProcess host(P("host"), {c.name, "kwtest_answer"});
        for (const std::string& expected : c.lines) {
            EXPECT_EQ(host.ReadLine().value_or("<none>"), expected) << c.name;
        }
        // The host ends with 0 for missing bundles too, so another status means that it broke down
        // itself.
        EXPECT_EQ(host.Wait(), 0) << host.Stderr();
    }
}

struct DecorateCase {
    const char* in;
    const char* out;
};

TEST(BundleDecorateName, AppendsTheBundleExtensionToANameWithoutOne) {
    // Only the last part of the path counts: the dot in "/a.b/x" belongs to a directory, so the
    // extension is added. An extension already there is kept, even ".so".
    for (const DecorateCase& c :
         {DecorateCase{"x", "x.bundle"}, DecorateCase{"/a.b/x", "/a.b/x.bundle"},
          DecorateCase{"x.framework", "x.framework"}, DecorateCase{"/d/x.so", "/d/x.so"}}) {
        EXPECT_EQ(Text(Bundle::DecorateName(Wide(c.in))), c.out);
    }
    // An empty name throws here, while constructing a Bundle from one just gives an invalid
    // bundle.
    ExpectThrowAt<ex::InvalidArgument>([] { Bundle::DecorateName(Wide("")); }, kSource,
                                       osdep::kEmptyBundleNameLine);
}

}  // namespace
