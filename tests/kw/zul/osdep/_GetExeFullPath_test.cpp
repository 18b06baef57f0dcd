// Tests of the module paths: the host executable's, and those of a library
// that contains this code, found with real modules under various file names
// and loaded through links and relative names.
#include "kw/zul/osdep/_GetExeFullPath.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "BundleFixture.h"
#include "FileTestSupport.h"
#include "TestSupport.h"
#include "kw/zul/osdep/path.h"

namespace osdep = kw::zul::osdep;
using kwtest::Text;

namespace {

// Resolves links, so that expected values match even when the temporary directory is itself
// reached through one. The result is empty when the path cannot be resolved.
std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : "";
}

// Keeps the final slash: "/a/b" gives "/a/". Without a slash, rfind returns npos, adding 1 wraps
// to 0, and the result is empty.
std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

TEST(ExecutablePaths, NameTheRealFileOfThisProgram) {
    const std::string exe = RealPath("/proc/self/exe");
    EXPECT_EQ(Text(osdep::GetExeFullPath()), exe);
    EXPECT_EQ(Text(osdep::GetExeName()), exe.substr(exe.rfind('/') + 1));
    EXPECT_EQ(Text(osdep::GetExeDirectory()), DirectoryOf(exe));
    EXPECT_EQ(Text(osdep::GetModuleName(false)), Text(osdep::GetExeName()));
    EXPECT_EQ(Text(osdep::GetModuleDirectory(false)), Text(osdep::GetExeDirectory()));
}

TEST(ExecutablePaths, CodeLinkedIntoTheProgramNamesTheProgram) {
    // This program's name has neither "lib" in front nor a '.'.
    EXPECT_EQ(Text(osdep::GetModuleName(true)), Text(osdep::GetExeName()));
    EXPECT_EQ(Text(osdep::GetModuleDirectory(true)), Text(osdep::GetExeDirectory()));
}

// A copy of the module that reports its own name and directory, loaded from
// the path given.
class Namer {
public:
    // RTLD_NOW binds the symbols during the load, so an unresolved function shows up as a null
    // handle here and not as a crash in a later call.
    explicit Namer(const std::string& path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Namer() {
        if (handle_) dlclose(handle_);
    }
    // Two copies would each close the same handle.
    Namer(const Namer&) = delete;
    Namer& operator=(const Namer&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    std::string Name() const { return Ask("kwtest_module_name"); }
    std::string Directory() const { return Ask("kwtest_module_directory"); }

private:
    // Call this only after loaded() has returned true: on Linux a null handle means RTLD_DEFAULT
    // to dlsym, which would then search the test program itself.
    std::string Ask(const char* function) const {
        auto f = reinterpret_cast<int (*)(wchar_t*, int)>(dlsym(handle_, function));
        if (f == nullptr) return "<no function>";
        // PATH_MAX counts wide characters here, not bytes, and the same count is passed to the
        // function.
        wchar_t buffer[PATH_MAX];
        f(buffer, PATH_MAX);
        return Text(kw::zul::String(buffer));
    }

    void* handle_;
};

struct NameCase {
    const char* file;
    const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.file << " -> " << c.name; }

class ModuleName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ModuleName, DropsALeadingLibAndTheLastExtension) {
    // Declared before the Namer, so the module is closed before the directory object is destroyed.
    kwtest::TempDir dir;
    const std::string path = dir.File(GetParam().file);
    kwtest::InstallFixture("SharedLibrary_namer.so", path);
    Namer namer(path);
    ASSERT_TRUE(namer.loaded()) << dlerror();
    EXPECT_EQ(namer.Name(), GetParam().name);
    EXPECT_EQ(namer.Directory(), RealPath(dir.path()) + "/");
}

// The prefix and one extension go: "libquorvel.so.1" loses "lib" and ".1" and leaves "quorvel.so".
// "Library.so" keeps its start because the match is case-sensitive. Tests are named by index,
// since gtest names may not contain the dots of the file names.
INSTANTIATE_TEST_SUITE_P(Table, ModuleName,
                         ::testing::Values(NameCase{"libfoo.1.so", "foo.1"},
                                           NameCase{"bar.so", "bar"}, NameCase{"libbaz", "baz"},
                                           NameCase{"libquorvel.so", "quorvel"},
                                           NameCase{"libquorvel.so.1", "quorvel.so"},
                                           NameCase{"plain", "plain"},
                                           NameCase{"Library.so", "Library"}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(ModuleDirectory, ALibraryLoadedThroughALinkNamesItsRealFile) {
    kwtest::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("real").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.File("links").c_str(), 0700), 0);
    kwtest::InstallFixture("SharedLibrary_namer.so", dir.File("real/libnamer.so"));
    // The link differs from its target in both name and directory, so each answer shows which of
    // the two was used.
    ASSERT_EQ(symlink(dir.File("real/libnamer.so").c_str(), dir.File("links/libalias.so").c_str()),
              0);
    Namer namer(dir.File("links/libalias.so"));
    ASSERT_TRUE(namer.loaded()) << dlerror();
    EXPECT_EQ(namer.Name(), "namer");
    EXPECT_EQ(namer.Directory(), RealPath(dir.File("real")) + "/");
}

TEST(ModuleDirectory, ARelativeLoadStaysRightAfterTheCurrentDirectoryChanges) {
    kwtest::TempDir dir, elsewhere;
    kwtest::InstallFixture("SharedLibrary_namer.so", dir.File("librel.so"));
    // The current directory belongs to the whole process. No ASSERT stands between here and the
    // restore, because its early return would leave later tests in the wrong directory.
    const kw::zul::String saved = osdep::GetCurrentDirectory();
    osdep::SetCurrentDirectory(kwtest::Wide(dir.path()));
    Namer namer("./librel.so");
    osdep::SetCurrentDirectory(kwtest::Wide(elsewhere.path()));
    // Asked after the directory has changed: a stored "./librel.so" would now be resolved under
    // elsewhere. A failed load becomes text, so that the restore below still runs.
    const std::string directory = namer.loaded() ? namer.Directory() : "<not loaded>";
    osdep::SetCurrentDirectory(saved);
    EXPECT_EQ(directory, RealPath(dir.path()) + "/");
}

}  // namespace
