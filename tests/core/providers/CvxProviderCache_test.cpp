// Tests of the provider cache file: its bytes against hand-written golden
// files (both byte orders; one of them is the example that
// docs/provider-cache.md shows), damaged and cut-short images, and the
// process-wide core's reading and rewriting of $HOME/.orvdata/vxOrv.vxc with
// real modules: the age check against the library's file, modules loaded on
// demand, dropped modules, the replace-by-rename, a bind through the file's
// legacy set, HOME without a usable value, and the private core leaving the
// file alone.
// kw-test-resource-lock: machine-wide-ipc
// kw-test-extra-libs: provider_configstore itemprov_kit
#include "core/providers/CvxProviderCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AddressSpaceCap.h"
#include "FileTestSupport.h"
#include "ItemProviderKit.h"
#include "IvxItemUI.h"
#include "IvxOrv.h"
#include "PrivateSharedRoot.h"
#include "ProviderFixtures.h"
#include "core/moniker/CKWIM.h"
#include "core/providers/CoreFiles.h"
#include "core/providers/CvxProviderModule.h"
#include "core/providers/CvxProviderModuleMgr.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/stream/CkwStreamException.h"

namespace {

// Initialised before main runs, and so before a test can create a core that uses the shared root.
const auto* const kRoot = kwtest::UsePrivateSharedRoot();

using Bytes = std::vector<uint8_t>;
using provtest::Guid;

// Hex byte pairs; '#' starts a comment.
Bytes ParseHex(const std::string& text) {
    Bytes bytes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Without a '#' find gives npos and substr keeps the whole line; a line of comment alone
        // leaves no words.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word) {
            // std::stoul throws on a word that is not hexadecimal, so a damaged golden file fails
            // its test instead of giving other bytes.
            bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return bytes;
}

// Returns a value, so it cannot use ASSERT: a file that cannot be opened marks the test as failed
// and gives an empty text.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The path is taken from the compiled source name, so the source tree must still be in its place
// when the tests run.
std::filesystem::path GoldenPath(const std::string& name) {
    return std::filesystem::path(__FILE__).parent_path() / "golden" / (name + ".hex");
}

Bytes Golden(const std::string& name) { return ParseHex(FileText(GoldenPath(name))); }

// The text of the fenced block that follows the line holding marker in a
// Markdown text; "" when there is none.
std::string FencedBlockAfter(const std::string& markdown, const std::string& marker) {
    const size_t at = markdown.find(marker);
    if (at == std::string::npos) {
        return {};
    }
    const size_t open = markdown.find("\n```", at);
    if (open == std::string::npos) {
        return {};
    }
    // The rest of the fence line may name a language, so the text starts after that line's end.
    // The closing fence is searched from this same line break, which also finds the end of an
    // empty block.
    const size_t first = markdown.find('\n', open + 1);
    const size_t close = markdown.find("\n```", first);
    if (first == std::string::npos || close == std::string::npos) {
        return {};
    }
    // close is the line break before the closing fence. Counting one beyond it keeps that break in
    // the result, as the golden file compared with it ends in one too.
    return markdown.substr(first + 1, close + 1 - (first + 1));
}

// A file that cannot be opened gives no bytes and no error here; the comparison in the test then
// fails.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a caller sets its modification time.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// An independent writer of cache bytes, in either byte order, so that the
// layout is checked against something other than the stream classes.
class CacheBytes {
public:
    // Writes the 13 bytes every image starts with: one byte for the byte order, 1 for big endian
    // and 0 for little, then three numbers of value 0.
    explicit CacheBytes(bool bigEndian = false) : big_(bigEndian) {
        bytes_.push_back(big_ ? 1 : 0);
        U32(0).U32(0).U32(0);
    }
    CacheBytes& U32(uint32_t v) { return Number(v, 4); }
    CacheBytes& Id(const GUID& g) {
        // The first three fields follow the byte order of the image, while the last eight bytes
        // are a plain sequence and stay as they are.
        Number(g.Data1, 4).Number(g.Data2, 2).Number(g.Data3, 2);
        bytes_.insert(bytes_.end(), g.Data4, g.Data4 + 8);
        return *this;
    }
    CacheBytes& Text(const std::string& text) {
        // The length counts characters, and each character takes four bytes: "/m/p.so" becomes 4 +
        // 7 * 4 = 32 bytes. A byte is taken as one character, so texts have to be ASCII.
        U32(static_cast<uint32_t>(text.size()));
        for (unsigned char c : text) {
            U32(c);
        }
        return *this;
    }
    // Unix seconds as the cache keeps them: seconds since 1904, fraction 0.
    CacheBytes& Time(int64_t unixSeconds) {
        // The added number is the distance in seconds from 1904 to 1970, so Unix time 0 is stored
        // as 2082844800. With its fraction a time takes 16 bytes.
        return Number(static_cast<uint64_t>(unixSeconds + 2082844800), 8).Number(0, 8);
    }
    // A module record without dependencies or answers.
    CacheBytes& Module(const GUID& id, const std::string& path, int64_t unixSeconds) {
        return Id(id).Text(path).Time(unixSeconds).U32(0).U32(0);
    }
    // A count followed by the identifiers; an empty set is therefore the same four bytes as
    // U32(0).
    CacheBytes& Set(const std::vector<GUID>& ids) {
        U32(static_cast<uint32_t>(ids.size()));
        for (const GUID& id : ids) {
            Id(id);
        }
        return *this;
    }
    const Bytes& Get() const { return bytes_; }

private:
    CacheBytes& Number(uint64_t v, int size) {
        for (int i = 0; i < size; ++i) {
            // Picks which byte of v goes out next. For 0x0102 in two bytes, big endian shifts by 8
            // and then 0 and writes 01 02; little endian shifts by 0 and then 8 and writes 02 01.
            const int shift = 8 * (big_ ? size - 1 - i : i);
            bytes_.push_back(static_cast<uint8_t>(v >> shift));
        }
        return *this;
    }

    bool big_;
    Bytes bytes_;
};

// Reading and writing images, without any file.
class CacheImage : public ::testing::Test {
protected:
    // Reads bytes into tables_; false when the reader refused them.
    bool Read(const Bytes& bytes) {
        try {
            // Fills tables_ as it goes, so after a refusal they still hold what was complete
            // before the damage. An exception of another type is not caught and fails the test.
            CvxProviderCache::Read(bytes.data(), bytes.size(), tables_, owner_, nullptr);
            return true;
        } catch (const CkwStreamException&) {
            return false;
        }
    }
    CvxProviderModule* ModuleOf(const GUID& id) {
        // Uses find because operator[] would add an empty entry for an unknown identifier and so
        // change the table under test. The pointer returned still belongs to the table.
        const auto at = tables_.modules.find(id);
        return at == tables_.modules.end() ? nullptr : at->second.get();
    }

    // Declared before tables_ so that it is destroyed after the modules that were made with it.
    CvxProviderOwner owner_;
    CvxProviderTables tables_;
};

constexpr GUID kOneModule = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};
constexpr GUID kOneClass = {
    0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

TEST_F(CacheImage, OneModuleIsReadAndWrittenBackByteForByte) {
    const Bytes golden = Golden("cache_one_module");
    // The size adds up from the layout: 13 for the start, 4 for the module count, 72 for the
    // module, 4 + 16 + 20 for one class with a set of one, and 4 each for the empty legacy set and
    // the interface count.
    ASSERT_EQ(golden.size(), 137u);
    ASSERT_TRUE(Read(golden));
    CvxProviderModule* module = ModuleOf(kOneModule);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(kwtest::Text(module->GetPath()), "/m/p.so");
    // Passing false asks for the provider without loading it. The path names no real library, so
    // reading the image has to work without opening it.
    EXPECT_EQ(module->GetProvider(false), nullptr);
    ASSERT_EQ(tables_.classes.size(), 1u);
    EXPECT_EQ(tables_.classes[kOneClass], CvxProviderTables::ModuleSet{module});
    EXPECT_TRUE(tables_.legacy.empty());
    EXPECT_TRUE(tables_.interfaces.empty());
    // Equal bytes also prove that the module's time went through the tables unchanged, although
    // the test does not look at it.
    EXPECT_EQ(CvxProviderCache::Write(tables_), golden);
}

// The annotated example of docs/provider-cache.md is this golden file, shown
// there unchanged, and the reader takes it as the page describes it.
TEST_F(CacheImage, TheDocumentedExampleIsTheGoldenFileAndIsReadAsDescribed) {
    // Resolved from this source file, like the golden files, so the documentation has to be in the
    // same tree.
    const std::filesystem::path doc =
        std::filesystem::path(__FILE__).parent_path() / "../../../docs/provider-cache.md";
    // The texts are compared with their comments and spacing, not just the bytes they describe, so
    // a change to one of them has to be made in the other as well.
    EXPECT_EQ(
        FencedBlockAfter(FileText(doc), "golden: tests/core/providers/golden/cache_example.hex"),
        FileText(GoldenPath("cache_example")));

    const GUID primary = {0x6A5E0001, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xE0, 0x01}};
    const GUID secondary = {0x6A5E0002, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xE0, 0x02}};
    const GUID itemType = {0x6A5E00C1, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xC1}};
    const GUID iid = {0x6A5E1F00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x1F, 0x00}};
    const Bytes golden = Golden("cache_example");
    // Ties the golden file to the independent writer before the reader sees it, so a failure
    // further down lies in the reading or writing of the cache and not in the example.
    EXPECT_EQ(golden, CacheBytes()
                          .U32(2)
                          .Module(primary, "/p/a.so", 1700000000)
                          .Module(secondary, "/p/b.so", 1700000000)
                          .U32(1)
                          .Id(itemType)
                          .Set({primary})
                          .Set({})
                          .U32(1)
                          .Id(iid)
                          .Set({secondary})
                          .Get());
    ASSERT_TRUE(Read(golden));
    ASSERT_EQ(tables_.modules.size(), 2u);
    CvxProviderModule* first = ModuleOf(primary);
    CvxProviderModule* second = ModuleOf(secondary);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(kwtest::Text(first->GetPath()), "/p/a.so");
    EXPECT_EQ(kwtest::Text(second->GetPath()), "/p/b.so");
    EXPECT_EQ(first->GetProvider(false), nullptr) << "reading loads nothing";
    EXPECT_TRUE(first->GetDependencies().empty());
    EXPECT_EQ(first->GetAnswerCount(), 0u);
    ASSERT_EQ(tables_.classes.size(), 1u);
    EXPECT_EQ(tables_.classes[itemType], CvxProviderTables::ModuleSet{first});
    EXPECT_TRUE(tables_.legacy.empty());
    ASSERT_EQ(tables_.interfaces.size(), 1u);
    EXPECT_EQ(tables_.interfaces[iid], CvxProviderTables::ModuleSet{second});
    EXPECT_EQ(CvxProviderCache::Write(tables_), golden);
}

TEST_F(CacheImage, AFileOfTheOtherByteOrderIsReadSwappedAndWrittenInThisOne) {
    const Bytes foreign = Golden("cache_one_module_be");
    // The independent writer agrees with the hand-written file.
    EXPECT_EQ(foreign, CacheBytes(true)
                           .U32(1)
                           .Module(kOneModule, "/m/p.so", 1700000000)
                           .U32(1)
                           .Id(kOneClass)
                           .Set({kOneModule})
                           .Set({})
                           .U32(0)
                           .Get());
    ASSERT_TRUE(Read(foreign));
    ASSERT_NE(ModuleOf(kOneModule), nullptr);
    EXPECT_EQ(kwtest::Text(ModuleOf(kOneModule)->GetPath()), "/m/p.so");
    // Nothing of the foreign order is kept in the tables. The expected file is the little-endian
    // one, so this comparison holds on a little-endian machine.
    EXPECT_EQ(CvxProviderCache::Write(tables_), Golden("cache_one_module"));
}

TEST_F(CacheImage, DependenciesAnswersLegacyAndInterfacesRoundTrip) {
    const Bytes golden = Golden("cache_full_record");
    ASSERT_TRUE(Read(golden));
    CvxProviderModule* module = ModuleOf(Guid(1));
    ASSERT_NE(module, nullptr);
    // One pattern with one file behind it: a dependency record keeps both the pattern and the
    // files that were found for it.
    ASSERT_EQ(module->GetDependencies().size(), 1u);
    EXPECT_EQ(kwtest::Text(module->GetDependencies()[0].pattern), "/d/*");
    EXPECT_EQ(module->GetDependencies()[0].files.size(), 1u);
    std::vector<IvxAnswer*> answers = module->GetAnswers(Guid(0x46));
    // Both answers belong to the same question, so answers are not unique by question, and they
    // come back in a fixed order.
    ASSERT_EQ(answers.size(), 2u);
    OLECHAR* text = nullptr;
    answers[0]->GetText(&text);
    EXPECT_STREQ(text, L"hi");
    kwFreeString(&text);
    answers[1]->GetText(&text);
    // The second answer has no text and gives null, not an empty string.
    EXPECT_EQ(text, nullptr);
    // GetAnswers hands out a reference with each pointer, and these are given back here.
    for (IvxAnswer* answer : answers) {
        answer->Release();
    }
    EXPECT_EQ(tables_.legacy, CvxProviderTables::ModuleSet{module});
    EXPECT_EQ(tables_.interfaces[Guid(0x63)], CvxProviderTables::ModuleSet{module});
    EXPECT_EQ(CvxProviderCache::Write(tables_), golden);
}

// The modules of one image are made side by side in one arena; a record
// that repeats a GUID is dropped while the others are made, and the modules
// go one by one in any order, each keeping its texts until it goes.
TEST_F(CacheImage, TheModulesOfAnImageShareOneArenaAndGoOneByOne) {
    ASSERT_TRUE(Read(CacheBytes()
                         .U32(4)
                         .Module(Guid(1), "/m/one.so", 1)
                         .Module(Guid(2), "/m/two.so", 2)
                         .Module(Guid(1), "/m/again.so", 3)
                         .Module(Guid(3), "/m/three.so", 4)
                         .U32(0)
                         .Set({})
                         .U32(0)
                         .Get()));
    ASSERT_EQ(tables_.modules.size(), 3u);
    const auto address = [&](uint32_t i) { return reinterpret_cast<uintptr_t>(ModuleOf(Guid(i))); };
    // Modules 1 and 2 lie directly beside each other, which shows that they were not allocated one
    // by one.
    EXPECT_EQ(address(2) - address(1), sizeof(CvxProviderModule));
    // Three sizes and not two: the repeated record used up the third place before it was dropped,
    // and that place stays empty between modules 2 and 3.
    EXPECT_EQ(address(3) - address(1), 3 * sizeof(CvxProviderModule));
    // Of two records with the same identifier the earlier one stays, so the path is not
    // "/m/again.so".
    EXPECT_EQ(kwtest::Text(ModuleOf(Guid(1))->GetPath()), "/m/one.so");
    for (const uint32_t i : {2u, 1u}) {
        // Detach takes the module out of the tables and returns its owner, and reset destroys it.
        // The arena has to live on, because module 3 still has its object and its path there.
        tables_.Detach(ModuleOf(Guid(i))).reset();
    }
    EXPECT_EQ(kwtest::Text(ModuleOf(Guid(3))->GetPath()), "/m/three.so");
}

// Records with three answers take more in the arena's room than in the
// image, so the room runs out a few records before the end: the last
// records are read partly into what is left, found not to fit, and read
// again with their texts apart. Every record reads alike either way: its
// answers ordered by question, a text ending at its first null, a text of
// no characters none.
TEST_F(CacheImage, RecordsWhoseTextsOutgrowTheArenasRoomAreReadApartAlike) {
    constexpr uint32_t kModules = 9;
    CacheBytes bytes;
    bytes.U32(kModules);
    for (uint32_t i = 1; i <= kModules; ++i) {
        // The questions are written in the order 0x42, 0x41, 0x43. The middle text has five
        // characters with a null as its third and is expected back as "ab"; the last has none and
        // is expected back as null.
        bytes.Id(Guid(i))
            .Text("/m/module" + std::to_string(i) + ".so")
            .Time(i)
            .U32(0)
            .U32(3)
            .Id(Guid(0x42))
            .Text(std::string(20, 'x'))
            .Id(Guid(0x41))
            .Text(std::string("ab\0cd", 5))
            .Id(Guid(0x43))
            .Text("");
    }
    ASSERT_TRUE(Read(bytes.U32(0).Set({}).U32(0).Get()));
    ASSERT_EQ(tables_.modules.size(), kModules);
    const auto textOf = [](IvxAnswer* answer) {
        OLECHAR* text = nullptr;
        EXPECT_EQ(answer->GetText(&text), S_OK);
        // Keeps a null text apart from an empty one, which a plain string could not do.
        std::optional<std::wstring> value;
        if (text != nullptr) {
            value = text;
        }
        kwFreeString(&text);
        answer->Release();
        return value;
    };
    for (uint32_t i = 1; i <= kModules; ++i) {
        CvxProviderModule* module = ModuleOf(Guid(i));
        // Without an ASSERT a missing module would be read through a null pointer in the lines
        // that follow.
        ASSERT_NE(module, nullptr) << i;
        EXPECT_EQ(kwtest::Text(module->GetPath()), "/m/module" + std::to_string(i) + ".so");
        ASSERT_EQ(module->GetAnswerCount(), 3u) << i;
        const std::vector<std::pair<uint32_t, std::optional<std::wstring>>> expected = {
            {0x41, L"ab"}, {0x42, std::wstring(20, L'x')}, {0x43, std::nullopt}};
        for (const auto& [question, text] : expected) {
            std::vector<IvxAnswer*> answers = module->GetAnswers(Guid(question));
            ASSERT_EQ(answers.size(), 1u) << i;
            EXPECT_EQ(textOf(answers[0]), text) << i << " " << question;
        }
    }
}

TEST_F(CacheImage, AnImageCutInsideTheThirdModuleKeepsTheFirstTwo) {
    EXPECT_FALSE(Read(Golden("cache_cut_in_third_module")));
    // A module enters the table once its record is complete, so the half-read third one leaves no
    // trace.
    ASSERT_EQ(tables_.modules.size(), 2u);
    EXPECT_NE(ModuleOf(Guid(1)), nullptr);
    EXPECT_NE(ModuleOf(Guid(2)), nullptr);
    // The classes follow the modules in the image, so reading stopped before it came to them.
    EXPECT_TRUE(tables_.classes.empty());
}

TEST_F(CacheImage, CountsLargerThanTheImageAreRefusedBeforeAnythingIsMade) {
    // The counts are checked against the bytes that are left, so a huge one cannot make the reader
    // reserve room for records that are not there.
    EXPECT_FALSE(Read(Golden("cache_huge_counts")));
    EXPECT_TRUE(tables_.modules.empty());
    // A path length beyond the bytes left is refused the same way.
    EXPECT_FALSE(Read(CacheBytes().U32(1).Id(Guid(1)).U32(0x40000000).Get()));
    // The record's identifier had already been read when the length was refused, and still no
    // module was made for it.
    EXPECT_TRUE(tables_.modules.empty());
}

// The sanitizers' allocators abort on refused requests, so the cap on the
// address space belongs to the plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(CacheImage, AStringLengthBeyondTheBytesLeftIsRefusedBeforeItsRoomIsMade) {
    // A length the string type accepts (512 MB of characters): made room
    // for, it would fail as out of memory under the cap, not as a short image.
    kwtest::AddressSpaceCap cap(size_t{64} << 20);
    // The cap is 64 MB, while 0x08000000 characters of four bytes need 512 MB. A failed allocation
    // is not a CkwStreamException, so Read would let it through and the test would fail.
    EXPECT_FALSE(Read(CacheBytes().U32(1).Id(Guid(1)).U32(0x08000000).Get()));
    EXPECT_TRUE(tables_.modules.empty());
}
#endif

TEST_F(CacheImage, ACountThatReadsNegativeReadsNoItems) {
    // As signed numbers both counts are below zero and are taken as no items, not refused like the
    // huge positive ones. The next section follows directly after such a count.
    ASSERT_TRUE(Read(CacheBytes().U32(0x80000000u).U32(0).Set({}).U32(0xFFFFFFFFu).Get()));
    EXPECT_TRUE(tables_.modules.empty());
}

TEST_F(CacheImage, EveryShorterPrefixOfAFullImageIsRefusedWithoutHarm) {
    const Bytes golden = Golden("cache_full_record");
    for (size_t n = 0; n < golden.size(); ++n) {
        // Fresh tables for every length, since a refused image leaves behind the modules it had
        // completed. The loop starts at 0 bytes and stops one short of the full image, which is
        // the one that is accepted.
        CvxProviderTables tables;
        bool read = true;
        try {
            CvxProviderCache::Read(golden.data(), n, tables, owner_, nullptr);
        } catch (const CkwStreamException&) {
            read = false;
        }
        EXPECT_FALSE(read) << n << " bytes";
    }
}

// The process-wide core's cache, in a HOME of the test's own.
class SharedCache : public kwtest::TempDirTest {
protected:
    void SetUp() override {
        // Behaviours and recorded events of the kit outlast a test, so they are cleared here as
        // well as in TearDown.
        provkit::Reset();
        std::filesystem::create_directories(Home());
        kw::zul::String library;
        vxGetModulePath(library, 1);
        // The age check compares the cache with this file, so the tests set the cache's time
        // relative to it. The library is the test program itself here, since this code is linked
        // into it.
        libraryTime_ = provtest::ModificationTime(kwtest::Text(library));
        ASSERT_GT(libraryTime_, 0);
    }
    void TearDown() override {
        // The manager goes first, so that its modules are let go while the kit still has the
        // settings and events of this test.
        manager_.reset();
        provkit::Reset();
    }

    std::string Home() const { return P("home"); }
    std::string CacheDir() const { return Home() + "/.orvdata"; }
    std::string CachePath() const { return CacheDir() + "/vxOrv.vxc"; }

    // Writes the cache file, modified at the library's own time plus offset.
    void WriteCache(const Bytes& bytes, time_t offset = 0) {
        std::filesystem::create_directories(CacheDir());
        WriteBytes(CachePath(), bytes);
        // Comes after the writing, which would itself set the time to now. Offset 0 makes the
        // cache exactly as old as the library, which is still accepted; -1 makes it too old.
        provtest::SetModificationTime(CachePath(), libraryTime_ + offset);
    }

    // A cache of one module, Guid(1) at path, the one provider of binding
    // class Guid(100), with no legacy modules and no interface entries.
    void WriteOneModuleCache(const std::string& path) {
        WriteCache(CacheBytes()
                       .U32(1)
                       .Module(Guid(1), path, 1500000000)
                       .U32(1)
                       .Id(Guid(100))
                       .Set({Guid(1)})
                       .Set({})
                       .U32(0)
                       .Get());
    }

    // Places a copy of a real module in the temporary directory and sets its behaviour by path
    // before it is loaded. The path returned is absolute, as the manager needs it to be to keep
    // the module.
    std::string ModuleFile(const std::string& name, const provkit::Behaviour& behaviour = {}) {
        const std::string path = provtest::CopyModule(dir_.path(), name);
        provkit::Configure(path, behaviour);
        return path;
    }

    CvxProviderModuleMgr& Manager() {
        if (!manager_) {
            // Made on first use, so a test can write its cache file or change HOME beforehand.
            manager_ = std::make_unique<CvxProviderModuleMgr>(core_.Owner());
        }
        return *manager_;
    }
    // Besides listing the modules, this is how tests make the manager read and rewrite its file;
    // some call it for that effect and ignore the result.
    std::vector<GUID> Ids() {
        GUID* ids = nullptr;
        ULONG count = 0;
        EXPECT_EQ(Manager().GetProviderIDs(&ids, &count), S_OK);
        // With no modules the count is 0 and the range is empty, whatever the pointer; the array
        // is task memory that the caller frees.
        std::vector<GUID> out(ids, ids + count);
        kwTaskMemFree(ids);
        return out;
    }

    // The order of these members matters. HOME is set before the core is made and restored after
    // it has gone, and manager_ comes after core_ because it uses the core's owner and has to be
    // destroyed first.
    provtest::ScopedEnv home_{"HOME", P("home")};
    provtest::OwningCore core_{nullptr, true};
    std::unique_ptr<CvxProviderModuleMgr> manager_;
    time_t libraryTime_ = 0;
};

TEST_F(SharedCache, ACacheAsOldAsTheLibraryIsUsedAndItsModulesLoadOnDemandWithFlag0) {
    const std::string a = ModuleFile("a.so");
    WriteOneModuleCache(a);
    EXPECT_EQ(Ids(), (std::vector<GUID>{Guid(1)}));
    EXPECT_TRUE(provkit::EventsOf("a.so").empty()) << "nothing is loaded before it is needed";
    IvxProvider* provider = Manager().GetProvider(Guid(1));
    ASSERT_NE(provider, nullptr);
    // Read at index 1 because another event is recorded before the entry point is called. The text
    // shows the flag 0 and a null argument.
    EXPECT_EQ(provkit::EventsOf("a.so")[1], "entry 0 null");
    KWIM item = provtest::ItemOfType(Guid(100));
    CvxProviderModuleMgr::ProviderSet out;
    Manager().GetProvidersForItem(&item, out);
    // The lookup by type gives the provider that the lookup by identifier had loaded, so the two
    // share one instance.
    EXPECT_EQ(out, CvxProviderModuleMgr::ProviderSet{provider});
}

TEST_F(SharedCache, ACacheOneSecondOlderThanTheLibraryIsIgnored) {
    const std::string a = ModuleFile("a.so");
    // The module's file exists and the image is complete, so its age is the one reason left for
    // the cache to be ignored.
    WriteCache(CacheBytes().U32(1).Module(Guid(1), a, 1500000000).U32(0).Set({}).U32(0).Get(), -1);
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(ReadBytes(CachePath()), CacheBytes().U32(0).U32(0).Set({}).U32(0).Get())
        << "an ignored file is rewritten empty";
}

TEST_F(SharedCache, TheProcessWideCoreWritesBackWhatItReadByteForByte) {
    const std::string a = ModuleFile("a.so");
    // Uses a class entry and an interface entry beside the module, so that a section lost in the
    // rewrite would show.
    const Bytes bytes = CacheBytes()
                            .U32(1)
                            .Module(Guid(1), a, 1500000000)  // written back as read
                            .U32(1)
                            .Id(Guid(100))
                            .Set({Guid(1)})
                            .Set({})
                            .U32(1)
                            .Id(Guid(200))
                            .Set({Guid(1)})
                            .Get();
    WriteCache(bytes);
    Ids();
    EXPECT_EQ(ReadBytes(CachePath()), bytes);
}

TEST_F(SharedCache, AFileCutInsideTheThirdModuleIsRewrittenWithTheFirstTwoOnly) {
    const std::string a = ModuleFile("a.so");
    const std::string b = ModuleFile("b.so");
    // The third record ends after its path length of 5, before the first character, so the reader
    // runs out of bytes in the middle of a module.
    Bytes bytes = CacheBytes()
                      .U32(3)
                      .Module(Guid(1), a, 1500000000)
                      .Module(Guid(2), b, 1500000000)
                      .Id(Guid(3))
                      .U32(5)
                      .Get();
    WriteCache(bytes);
    EXPECT_EQ(Ids(), (std::vector<GUID>{Guid(1), Guid(2)}));
    // The rewritten file has a count of 2 and empty sections: what was saved from the damaged file
    // becomes a complete image again.
    EXPECT_EQ(ReadBytes(CachePath()), CacheBytes()
                                          .U32(2)
                                          .Module(Guid(1), a, 1500000000)
                                          .Module(Guid(2), b, 1500000000)
                                          .U32(0)
                                          .Set({})
                                          .U32(0)
                                          .Get());
}

TEST_F(SharedCache, AModuleWhoseFileIsGoneLeavesTheTableAndEverySetOfTheRewrittenFile) {
    const std::string a = ModuleFile("a.so");
    // This name is not given a file, so the module in the cache points at nothing.
    const std::string gone = dir_.File("gone.so");
    WriteCache(CacheBytes()
                   .U32(2)
                   .Module(Guid(1), a, 1500000000)
                   .Module(Guid(2), gone, 1500000000)
                   .U32(1)
                   .Id(Guid(100))
                   .Set({Guid(2)})
                   .Set({Guid(2)})
                   .U32(1)
                   .Id(Guid(200))
                   .Set({Guid(2)})
                   .Get());
    EXPECT_EQ(Ids(), (std::vector<GUID>{Guid(1)}));
    // The keys stay although their sets have become empty: class Guid(100) and interface Guid(200)
    // are still written, each with a count of 0.
    EXPECT_EQ(ReadBytes(CachePath()), CacheBytes()
                                          .U32(1)
                                          .Module(Guid(1), a, 1500000000)
                                          .U32(1)
                                          .Id(Guid(100))
                                          .Set({})
                                          .Set({})
                                          .U32(1)
                                          .Id(Guid(200))
                                          .Set({})
                                          .Get());
}

TEST_F(SharedCache, AModuleWithARelativePathIsDroppedEvenWhenThePathNamesAFileFromHere) {
    const std::string a = ModuleFile("a.so");
    // From this directory the name "a.so" would open the file just copied, so the module can be
    // dropped for no other reason than that its path is relative.
    vxScopedDirectory here(kwtest::Wide(dir_.path()));
    WriteCache(CacheBytes()
                   .U32(2)
                   .Module(Guid(1), a, 1500000000)
                   .Module(Guid(2), "a.so", 1500000000)
                   .U32(1)
                   .Id(Guid(100))
                   .Set({Guid(2)})
                   .Set({})
                   .U32(0)
                   .Get());
    EXPECT_EQ(Ids(), (std::vector<GUID>{Guid(1)}));
    EXPECT_EQ(ReadBytes(CachePath()), CacheBytes()
                                          .U32(1)
                                          .Module(Guid(1), a, 1500000000)
                                          .U32(1)
                                          .Id(Guid(100))
                                          .Set({})
                                          .Set({})
                                          .U32(0)
                                          .Get());
}

TEST_F(SharedCache, AMissingCacheDirectoryIsCreatedPrivateAndTheFileKeepsItsCreationMode) {
    // This mask lets group and others read. The modes 0700 and 0600 below therefore have to come
    // from what the code asks for, not from the mask.
    kwtest::ScopedUmask mask(022);
    Ids();
    EXPECT_EQ(kwtest::Mode(CacheDir()), 0700);
    EXPECT_EQ(kwtest::Mode(CachePath()), 0600);
    EXPECT_EQ(ReadBytes(CachePath()), CacheBytes().U32(0).U32(0).Set({}).U32(0).Get());
}

TEST_F(SharedCache, ARewriteThatCannotBeMadeLeavesTheOldFileWhole) {
    const std::string a = ModuleFile("a.so");
    // The missing module makes the image to be written differ from the one on disk. With equal
    // images the unchanged file below would prove nothing.
    const std::string gone = dir_.File("gone.so");
    const Bytes bytes = CacheBytes()
                            .U32(2)
                            .Module(Guid(1), a, 1500000000)
                            .Module(Guid(2), gone, 1500000000)
                            .U32(0)
                            .Set({})
                            .U32(0)
                            .Get();
    WriteCache(bytes);
    // The temporary file's name is taken by a directory, so it cannot be
    // opened: the old file stays and the lookup still answers.
    std::filesystem::create_directories(CachePath() + ".tmp");
    EXPECT_EQ(Ids(), (std::vector<GUID>{Guid(1)}));
    EXPECT_EQ(ReadBytes(CachePath()), bytes);
}

TEST_F(SharedCache, TheLegacySetOfTheFileReachesItsProviders) {
    const std::string a = ModuleFile("a.so");
    WriteCache(
        CacheBytes().U32(1).Module(Guid(1), a, 1500000000).U32(0).Set({Guid(1)}).U32(0).Get());
    CvxProviderModuleMgr::ProviderSet legacy;
    EXPECT_EQ(Manager().GetLegacyProviders(legacy), S_OK);
    ASSERT_EQ(legacy.size(), 1u);
    // The set holds the loaded provider itself, the same instance that the lookup by identifier
    // returns.
    EXPECT_EQ(*legacy.begin(), Manager().GetProvider(Guid(1)));
}

// A module of the file's legacy set binds, by the item's primary identifier,
// what no provider of a binding class binds; only for monikers of number 0
// whose type is not the one that opts out.
TEST_F(SharedCache, TheProcessWideCoreBindsThroughALegacyModuleOfTheFile) {
    const GUID noLegacyType = {
        0x224E29C2, 0x5551, 0x45AB, {0xBE, 0xF2, 0xB0, 0x7D, 0x2F, 0x0F, 0x31, 0x0A}};
    const std::string legacy = provtest::CopyModule(dir_.path(), "legacy.so", "itemprov.so");
    itemkit::Behaviour old;  // binds no class: only the fallback reaches it
    old.idResult = S_OK;
    itemkit::Configure(legacy, old);
    WriteCache(
        CacheBytes().U32(1).Module(Guid(1), legacy, 1500000000).U32(0).Set({Guid(1)}).U32(0).Get());
    // A process-wide core left over from an earlier test would hold the tables of another HOME, so
    // there must be none before this one is made.
    ASSERT_EQ(CvxOrv::CreateInstance(false, true, nullptr), nullptr) << "a core leaked";
    CkwComPtr<IvxOrv8> orv;
    orv.Attach(CvxOrv::CreateInstance(true, true, nullptr));
    ASSERT_NE(orv, nullptr);
    const struct {
        const char* name;
        int32_t number;
        GUID type;
        bool bound;
    } cases[] = {
        {"number 0", 0, Guid(100), true},
        {"another number", 1, Guid(100), false},
        {"the type without legacy binds", 0, noLegacyType, false},
    };
    uint32_t primary = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CKWIM k;
        // Gives the cases the primaries 61, 62 and 63, so that none can be answered with an item
        // bound for another.
        k.primary = Guid(++primary);
        k.number = c.number;
        k.secondary = c.type;
        IUnknown* item = nullptr;
        const HRESULT r = orv->BindToItem(&k, &item);
        // Counts as bound only when the call succeeds and also gives an item; the code is printed
        // in hexadecimal on a mismatch.
        EXPECT_EQ(SUCCEEDED(r) && item != nullptr, c.bound) << std::hex << r;
        if (item == nullptr) {
            continue;
        }
        CkwComPtr<IvxItemUI> ui;
        ui.Attach(CkwComQI<IvxItemUI>(IID_IvxItemUI, item));
        OLECHAR* name = nullptr;
        ASSERT_NE(ui, nullptr);
        ui->GetName(&name);
        EXPECT_STREQ(name, L"legacy.so:primary");
        kwFreeString(&name);
        // Lets go of the interface before the item, so that no reference is left for the count of
        // live items at the end.
        ui = nullptr;
        item->Release();
    }
    // A single event shows that the two other cases were turned away before the module was asked,
    // not refused by it.
    EXPECT_EQ(itemkit::EventsOf("legacy.so"), std::vector<std::string>{"bind-id"})
        << "asked for the first case only";
    // The core is released before the items are counted, since it may still hold references to
    // them.
    orv = nullptr;
    EXPECT_EQ(itemkit::LiveItems(), 0);
    itemkit::Reset();
}

TEST_F(SharedCache, AModuleThatFailsToLoadIsRemovedByTheItemLookupOnly) {
    // The file exists under an absolute path, so the module passes the check made when the cache
    // is read and fails later, when it is loaded as a library.
    kwtest::WriteFile(P("text.so"), "not a library\n");
    const std::string a = ModuleFile("a.so");
    WriteCache(CacheBytes()
                   .U32(2)
                   .Module(Guid(1), a, 1500000000)
                   .Module(Guid(2), P("text.so"), 1500000000)
                   .U32(1)
                   .Id(Guid(100))
                   .Set({Guid(1), Guid(2)})
                   .Set({})
                   .U32(0)
                   .Get());
    EXPECT_EQ(Manager().GetProvider(Guid(2)), nullptr);
    EXPECT_EQ(Ids().size(), 2u) << "a failed GetProvider leaves the module in the table";
    KWIM item = provtest::ItemOfType(Guid(100));
    CvxProviderModuleMgr::ProviderSet out;
    // The class set names both modules. The lookup loads them, returns the provider of the first
    // and takes the second out of the table, which the failed GetProvider had not done.
    Manager().GetProvidersForItem(&item, out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(Ids(), (std::vector<GUID>{Guid(1)}));
}

// A provider whose dependency query throws while it loads on demand is
// finalised and released, and no lookup hands it out.
TEST_F(SharedCache, AnExceptionWhileLoadingOnDemandIsAFailedLoad) {
    provkit::Behaviour throwing;
    throwing.dependencyThrows = true;
    const std::string a = ModuleFile("a.so", throwing);
    WriteOneModuleCache(a);
    EXPECT_EQ(Manager().GetProvider(Guid(1)), nullptr);
    const std::vector<std::string> events = provkit::EventsOf("a.so");
    // Takes the last three events, or all of them when there are fewer; without the minimum the
    // iterator could start before the beginning.
    const std::vector<std::string> tail(events.end() - std::min<size_t>(events.size(), 3),
                                        events.end());
    // The order matters: the provider is finalised before its last reference is dropped, although
    // loading never finished.
    EXPECT_EQ(tail, (std::vector<std::string>{"dependencies 1", "finalize", "destroyed"}));
    KWIM item = provtest::ItemOfType(Guid(100));
    CvxProviderModuleMgr::ProviderSet out;
    Manager().GetProvidersForItem(&item, out);
    // The failed GetProvider left the module in the table, so the lookup comes to it again and
    // must still not hand it out.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(Ids().empty()) << "the item lookup drops the module that failed to load";
}

TEST_F(SharedCache, AnswersFromTheFileKeepTheProviderFromBeingAskedAgain) {
    provkit::Behaviour answering;
    answering.answersInterface = true;
    // The provider would answer the same question with another text, so the text that comes back
    // tells where it came from.
    answering.answers = {{Guid(70), L"from the provider"}};
    const std::string a = ModuleFile("a.so", answering);
    WriteCache(CacheBytes()
                   .U32(1)
                   .Id(Guid(1))
                   .Text(a)
                   .Time(1500000000)
                   .U32(0)
                   .U32(1)
                   .Id(Guid(70))
                   .Text("from the file")
                   .U32(0)
                   .Set({})
                   .U32(0)
                   .Get());
    ASSERT_NE(Manager().GetProvider(Guid(1)), nullptr);
    // Looks through the events recorded so far, now that the module is loaded, for the one that
    // would mark a query for answers.
    for (const std::string& event : provkit::EventsOf("a.so")) {
        EXPECT_NE(event, "answers");
    }
    IEnumAnswers* answers = nullptr;
    ASSERT_EQ(Manager().GetAnswers(Guid(70), &answers), S_OK);
    IvxAnswer* answer = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(answers->Next(1, &answer, &fetched), S_OK);
    OLECHAR* text = nullptr;
    answer->GetText(&text);
    EXPECT_STREQ(text, L"from the file");
    kwFreeString(&text);
    answer->Release();
    answers->Release();
}

TEST_F(SharedCache, APrivateCoreLeavesAnExistingFileUntouched) {
    const std::string a = ModuleFile("a.so");
    const Bytes bytes =
        CacheBytes().U32(1).Module(Guid(1), a, 1500000000).U32(0).Set({}).U32(0).Get();
    // Five seconds newer than the library, so age is no reason to leave the file alone; a
    // process-wide core would use it.
    WriteCache(bytes, 5);
    kwtest::WriteFile(P("registrations"), "");
    CkwComPtr<provkit::ConfigurationStore> store;
    store.Attach(provkit::ConfigurationStore::Create(P("registrations")));
    // The argument false makes this core a private one. It gets its registrations from the store,
    // which is empty, hence the count of 0 below.
    provtest::OwningCore privateCore(store.Get(), false);
    {
        // The inner scope destroys the manager before the file is checked, so a write made on its
        // way out would be noticed as well.
        CvxProviderModuleMgr manager(privateCore.Owner());
        GUID* ids = nullptr;
        ULONG count = 0;
        ASSERT_EQ(manager.GetProviderIDs(&ids, &count), S_OK);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(ReadBytes(CachePath()), bytes);
    // Writing the same bytes again would pass the comparison above but change the time.
    EXPECT_EQ(provtest::ModificationTime(CachePath()), libraryTime_ + 5);
}

// An empty optional removes HOME from the environment, which is not the same as setting it to an
// empty string.
struct HomeCase {
    const char* name;
    std::optional<std::string> home;
};

void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

// SharedCache is already a fixture, so the parameter comes through the interface class and not
// through TestWithParam, which would bring in a second test base.
class UnusableHome : public SharedCache, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(UnusableHome, MeansNoCacheIsReadOrWritten) {
    // A cache where a relative HOME would find it, from the current directory.
    std::filesystem::create_directories(P("cwd/home/.orvdata"));
    const std::string a = ModuleFile("a.so");
    WriteBytes(P("cwd/home/.orvdata/vxOrv.vxc"),
               CacheBytes().U32(1).Module(Guid(1), a, 1500000000).U32(0).Set({}).U32(0).Get());
    // Replaces the value set by the fixture until the test ends. It has to come before the first
    // call of Manager(), which makes the manager.
    provtest::ScopedEnv home("HOME", GetParam().home);
    // From here the relative value "home" leads to the cache written above, so a manager that
    // accepted it would list Guid(1).
    vxScopedDirectory here(kwtest::Wide(P("cwd")));
    EXPECT_TRUE(Manager().GetCachePath().empty());
    EXPECT_TRUE(Ids().empty());
    // With an empty HOME a path built without a check could end up in the current directory;
    // nothing may have been created there.
    EXPECT_FALSE(kwtest::Exists(P("cwd/.orvdata")));
}

INSTANTIATE_TEST_SUITE_P(Home, UnusableHome,
                         ::testing::Values(HomeCase{"Unset", std::nullopt}, HomeCase{"Empty", ""},
                                           HomeCase{"Relative", "home"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
