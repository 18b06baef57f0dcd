// Tests of the core's file and path helpers: the path join, existence of
// files and directories only, the module's own path and directory, the
// permission change, and the helpers for providers and tools.
#include "core/providers/CoreFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "FileTestSupport.h"
#include "kw/zul/Guid.h"
#include "kw/zul/osdep/path.h"
#include "runtime/com/TaskMemory.h"

namespace {

using kw::zul::String;
using kwtest::Text;
using kwtest::Wide;

// One row of the join table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct JoinCase {
    const char* name;
    const wchar_t* path;
    const wchar_t* file;
    const wchar_t* expected;
};

// GoogleTest finds this by its name and signature and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class CombinePaths : public ::testing::TestWithParam<JoinCase> {};

TEST_P(CombinePaths, PutsExactlyOneSlashBetweenThePartsUnlessTheNameIsAbsolute) {
    String path(GetParam().path);
    // The first argument is both input and output: the joined path replaces it.
    vxCombinePaths(path, String(GetParam().file));
    EXPECT_EQ(Text(path), Text(String(GetParam().expected)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, CombinePaths,
    ::testing::Values(JoinCase{"NoSlash", L"/a", L"b", L"/a/b"},
                      JoinCase{"TrailingSlash", L"/a/", L"b", L"/a/b"},
                      JoinCase{"AbsoluteName", L"/a", L"/c/d", L"/c/d"},
                      JoinCase{"EmptyPath", L"", L"b", L"b"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

class CoreFiles : public kwtest::TempDirTest {};

TEST_F(CoreFiles, PathExistsForFilesAndDirectoriesOnly) {
    kwtest::WriteFile(P("file"), "x");
    // A FIFO has a directory entry but is neither a regular file nor a directory, so a helper that
    // merely asked whether the name exists would fail here.
    ASSERT_EQ(mkfifo(P("fifo").c_str(), 0600), 0);
    EXPECT_TRUE(vxPathExists(Wide(dir_.path())));
    EXPECT_TRUE(vxPathExists(W("file")));
    EXPECT_FALSE(vxPathExists(W("missing")));
    EXPECT_FALSE(vxPathExists(W("fifo")));
}

TEST_F(CoreFiles, ARelativePathNamesNothingRatherThanFailing) {
    EXPECT_FALSE(vxPathExists(String(L".orvdata/")));
    EXPECT_FALSE(vxPathExists(String(L"")));
}

TEST_F(CoreFiles, ModulePathsNameTheRealFilesOfTheExecutableAndThisCode) {
    String exe;
    // The second argument selects the module: 0 is the executable, 1 is the file this code was
    // linked into.
    vxGetModulePath(exe, 0);
    char self[4096] = {};
    // readlink writes no terminating null. The zeroed buffer and the one byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(Text(exe), self);
    // This code is linked into the test program, so "this library" is the
    // program's own file here; in the shared library it is that library.
    String library;
    vxGetModulePath(library, 1);
    EXPECT_EQ(Text(library), self);
    EXPECT_TRUE(vxPathExists(library));
    String directory;
    vxGetModuleDirectory(directory, 1);
    // The directory keeps its final slash, so directory and file name join to the full path
    // without adding one.
    EXPECT_EQ(Text(directory) + Text(kw::zul::osdep::GetFileName(library)), self);
}

TEST_F(CoreFiles, ChmodSetsTheBitsOrReportsEFail) {
    kwtest::WriteFile(P("file"), "x");
    EXPECT_EQ(vxChmod(W("file"), 0640), S_OK);
    EXPECT_EQ(kwtest::Mode(P("file")), 0640);
    // A missing file gives the general E_FAIL code and not one made from the system's error
    // number.
    EXPECT_EQ(vxChmod(W("missing"), 0600), KW_HRESULT(0x80004005u));
}

TEST_F(CoreFiles, FileTimesAndSizes) {
    kwtest::WriteFile(P("file"), "12345");
    EXPECT_EQ(vxGetFileSize(W("file")), 5);
    kw::zul::AbsTime time;
    vxGetFileTime(W("file"), 0, 0, &time);
    EXPECT_EQ(time, vxGetFileModificationTime(W("file")));
    EXPECT_GT(time, kw::zul::AbsTime::Earliest);
    // A null output is accepted; the call just has to return.
    vxGetFileTime(W("file"), 0, 0, nullptr);
    // The earliest time stands for a missing file, so a caller comparing ages sees it as older
    // than existing files and gets no error.
    EXPECT_EQ(vxGetFileModificationTime(W("missing")), kw::zul::AbsTime::Earliest);
}

TEST_F(CoreFiles, FindFilesWithExtensionAnswersTrueWhenNothingMatched) {
    kwtest::WriteFile(P("a.txt"), "");
    kwtest::WriteFile(P("b.dat"), "");
    std::vector<String> found;
    // The answer is the reverse of what the name suggests: false means that something was found.
    // The directory is passed with its final slash, and the entries come back as full paths.
    EXPECT_FALSE(vxFindFilesWithExtension(Wide(dir_.path() + "/"), String(L"txt"), &found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Text(found[0]), P("a.txt"));
    EXPECT_TRUE(vxFindFilesWithExtension(Wide(dir_.path() + "/"), String(L"none"), &found));
    // The vector still held a.txt from the call before, so an empty one shows that old results are
    // cleared.
    EXPECT_TRUE(found.empty());
}

TEST_F(CoreFiles, AScopedDirectoryComesBack) {
    const String before = kw::zul::osdep::GetCurrentDirectory();
    {
        vxScopedDirectory here(Wide(dir_.path()));
        char now[4096] = {};
        ASSERT_NE(getcwd(now, sizeof now), nullptr);
        // getcwd gives a path without symbolic links, so the two are equal only when the temporary
        // directory's path has none.
        EXPECT_EQ(std::string(now), dir_.path());
    }
    EXPECT_EQ(Text(kw::zul::osdep::GetCurrentDirectory()), Text(before));
}

TEST(CoreHelpers, ParentDirectoryEndsInASlash) {
    // A final slash does not count as a level: both spellings of /a/b lead to /a/, and the
    // argument is changed in place.
    for (const wchar_t* path : {L"/a/b/", L"/a/b"}) {
        String p(path);
        vxGetParentDirectory(p);
        EXPECT_EQ(Text(p), "/a/");
    }
}

TEST(CoreHelpers, ExtensionIsWhatFollowsTheLastDot) {
    EXPECT_EQ(Text(vxGetExtension(String(L"a/b.c.txt"))), "txt");
    EXPECT_EQ(Text(vxGetExtension(String(L"abc"))), "");
}

TEST(CoreHelpers, GuidTextBothWays) {
    const GUID id = {0x445bed7a, 0xa46d, 0x419a, {0x83, 0xaf, 0xeb, 0x9a, 0x5f, 0x6e, 0x63, 0xed}};
    EXPECT_EQ(Text(vxGUIDToString(id)), "{445BED7A-A46D-419A-83AF-EB9A5F6E63ED}");
    EXPECT_EQ(vxStringToGUIDBraced(String(L"445bed7a-a46d-419a-83af-eb9a5f6e63ed")), id);
    EXPECT_EQ(vxStringToGUIDBraced(String(L"{445BED7A-A46D-419A-83AF-EB9A5F6E63ED}")), id);
    // Text that is no GUID gives GUID_NULL, which a caller cannot tell from the text of the null
    // GUID.
    EXPECT_EQ(vxStringToGUIDBraced(String(L"xyz")), GUID_NULL);
}

TEST(CoreHelpers, ArgumentAfterAMarker) {
    // The marker includes its blank. The quotes are taken off and the blank between them belongs
    // to the argument; an unquoted argument ends at the next blank or at the end of the text.
    EXPECT_EQ(Text(vxGetArgumentAfter(L"run -f \"a b\" x", L"-f ")), "a b");
    EXPECT_EQ(Text(vxGetArgumentAfter(L"run -f \"a b\" x", L"-q")), "");
    // With a null marker the first word of the line is taken.
    EXPECT_EQ(Text(vxGetArgumentAfter(L"tool arg", nullptr)), "tool");
    EXPECT_EQ(Text(vxGetArgumentAfter(L"run -o out", L"-o ")), "out");
}

TEST(CoreHelpers, DuplicatedStringsArePlainTaskMemoryCopies) {
    wchar_t* copy = vxDuplicateString(L"text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, L"text");
    kwTaskMemFree(copy);
    // Null in gives null out here, whereas the variant with an output argument refuses null with
    // E_POINTER.
    EXPECT_EQ(vxDuplicateString(nullptr), nullptr);
    wchar_t* out = nullptr;
    EXPECT_EQ(vxDuplicateStringOut(nullptr, &out), E_POINTER);
    EXPECT_EQ(vxDuplicateStringOut(L"x", nullptr), E_POINTER);
    ASSERT_EQ(vxDuplicateStringOut(L"x", &out), S_OK);
    EXPECT_STREQ(out, L"x");
    kwTaskMemFree(out);
}

TEST(CoreHelpers, DateSuffixIsTodaysLocalDate) {
    const std::string suffix = Text(vxGetDateSuffix());
    // Checks the shape alone: underscore, month, day, four-digit year, so the fifth of March gives
    // "_0305" followed by the year. Leaving the clock out keeps the test from failing around
    // midnight.
    EXPECT_TRUE(
        std::regex_match(suffix, std::regex(R"(_(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])\d{4})")))
        << suffix;
}

}  // namespace
