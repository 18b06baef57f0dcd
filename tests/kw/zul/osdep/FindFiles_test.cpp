// Tests of the pattern search: order, hidden names, missing directories,
// non-ASCII names and the escaping of pattern characters.
#include "kw/zul/osdep/FindFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "TestSupport.h"

namespace osdep = kw::zul::osdep;
using kwtest::Text;
using kwtest::Wide;

namespace {

// Checks what FindFiles returns for a pattern against a small known directory. Each test gets a
// new fixture and so its own directory, which SetUp fills with three plain names and one hidden
// one. Find puts a pattern under that directory and Paths does the same for the expected names, so
// both sides are full paths and compare in order.
class FindFilesTest : public ::testing::Test {
protected:
    // The names are created out of alphabetical order, so a result in creation order would not
    // pass for a sorted one.
    void SetUp() override {
        for (const char* name : {"b.txt", "a.txt", "c.dat", ".hidden.txt"}) {
            kwtest::WriteFile(dir_.File(name), name);
        }
    }
    std::vector<std::string> Find(const std::string& pattern) const {
        std::vector<std::string> found;
        for (const auto& path : osdep::FindFiles(Wide(dir_.File(pattern)))) {
            found.push_back(Text(path));
        }
        return found;
    }
    std::vector<std::string> Paths(std::initializer_list<const char*> names) const {
        std::vector<std::string> paths;
        for (const char* n : names) paths.push_back(dir_.File(n));
        return paths;
    }

    kwtest::TempDir dir_;
};

TEST_F(FindFilesTest, MatchesAreSortedAndSkipHiddenNames) {
    EXPECT_EQ(Find("*"), Paths({"a.txt", "b.txt", "c.dat"}));
    EXPECT_EQ(Find("*.txt"), Paths({"a.txt", "b.txt"}));
    // A hidden name is matched only when the pattern spells the leading dot: "*.txt" above leaves
    // .hidden.txt out, ".*.txt" finds it.
    EXPECT_EQ(Find(".*.txt"), Paths({".hidden.txt"}));
    EXPECT_EQ(Find("?.dat"), Paths({"c.dat"}));
}

TEST_F(FindFilesTest, NothingMatchedGivesAnEmptyVector) {
    EXPECT_TRUE(Find("*.none").empty());
    // A directory that does not exist is treated like one without matches: an empty vector, no
    // exception.
    EXPECT_TRUE(Find("missing/*").empty());
    EXPECT_TRUE(osdep::FindFiles(Wide("/nonexistent-directory-of-kwtest/*")).empty());
}

TEST_F(FindFilesTest, TheAllocatorArgumentChangesNothing) {
    auto with = osdep::FindFiles(Wide(dir_.File("*")), osdep::FindFilesAllocator());
    auto without = osdep::FindFiles(Wide(dir_.File("*")));
    ASSERT_EQ(with.size(), without.size());
    for (size_t i = 0; i < with.size(); ++i) EXPECT_EQ(with[i].compare(without[i]), 0);
}

TEST_F(FindFilesTest, NonAsciiNamesComeBackWide) {
    kwtest::WriteFile(dir_.File("\xC3\xA9t\xC3\xA9.txt"), "");  // "été.txt" in UTF-8
    auto found = osdep::FindFiles(Wide(dir_.File("\xC3\xA9*")));
    ASSERT_EQ(found.size(), 1u);
    kw::zul::String name = found[0];
    // "été.txt" is 7 wide characters, so length() - 7 is its first letter. Widened byte by byte
    // the name would be 9 long, and the same index would hit the 't'.
    EXPECT_EQ(name[name.length() - 7], L'\u00E9');
}

TEST_F(FindFilesTest, AnEscapedDirectoryIsReadLiterally) {
    ASSERT_EQ(mkdir(dir_.File("x[1]").c_str(), 0700), 0);
    // Read as a pattern, x[1] matches the directory x1. Having both directories shows which
    // reading was used: the literal one finds mine, the pattern finds other.
    ASSERT_EQ(mkdir(dir_.File("x1").c_str(), 0700), 0);
    kwtest::WriteFile(dir_.File("x[1]/mine"), "");
    kwtest::WriteFile(dir_.File("x1/other"), "");
    kw::zul::String escaped = osdep::EscapeFindFilesPattern(Wide(dir_.File("x[1]/")));
    // The star is added after escaping, so it keeps its meaning as a pattern.
    auto found = osdep::FindFiles(escaped + Wide("*"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Text(found[0]), dir_.File("x[1]/mine"));
}

TEST(EscapeFindFilesPattern, EscapesEveryPatternCharacter) {
    // The closing bracket stays as it is, since it means nothing without an unescaped opening one.
    // The backslash is doubled because it is the escape character itself.
    EXPECT_EQ(Text(osdep::EscapeFindFilesPattern(Wide("/a*b?c[d]e\\f"))), "/a\\*b\\?c\\[d]e\\\\f");
    EXPECT_EQ(Text(osdep::EscapeFindFilesPattern(Wide("/plain/path"))), "/plain/path");
}

}  // namespace
