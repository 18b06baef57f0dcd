// Tests of the exported entry points: the process-wide core and private
// cores, their results (a failed creation's among them), many threads getting
// and releasing the process-wide core at once, and the shared library's
// exported names.
// kw-test-labels: threaded
#include "vxOrvExports.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ComTestSupport.h"
#include "IvxsConfiguration.h"
#include "TestSupport.h"
#include "core/CvxOrv.h"

namespace {

// Set on a thread whose operator new allocations fail, as when memory runs
// out; every other thread allocates as usual.
thread_local bool tAllocationsFail = false;

class AllocationsFail {
public:
    AllocationsFail() { tAllocationsFail = true; }
    ~AllocationsFail() { tAllocationsFail = false; }
    AllocationsFail(const AllocationsFail&) = delete;
    AllocationsFail& operator=(const AllocationsFail&) = delete;
};

}  // namespace

// The program's allocation functions, on the C heap, so that a test can make
// them fail. The other forms of new and delete come to these.
void* operator new(std::size_t n) {
    void* p = tAllocationsFail ? nullptr : std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
// GCC inlines the standard library's new/delete pairs around these and then
// takes the malloc/free inside them for a mismatch; the pair is consistent.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// A host object that only counts its references.
class CountingHost : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!IsEqualGUID(iid, IID_IUnknown)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *out = this;
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }

    std::atomic<int> refs{0};
};

// The process-wide core if there is one, without keeping a reference.
bool SharedCoreExists() {
    CvxOrv* core = CvxOrv::CreateInstance(false, true, nullptr);
    if (core == nullptr) {
        return false;
    }
    static_cast<IvxOrv8*>(core)->Release();
    return true;
}

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(SharedCoreExists()) << "a core leaked"; }
    void TearDown() override { EXPECT_FALSE(SharedCoreExists()); }
};

TEST_F(ExportsTest, ProcessWideCoreIsSharedUntilItsLastRelease) {
    IvxOrv* a = kwtest::Poison<IvxOrv>();
    IvxOrv* b = kwtest::Poison<IvxOrv>();
    ASSERT_EQ(vxGetOrv(0, 0, &a), S_OK);
    EXPECT_EQ(kwtest::RefCountOf(a), 1u);
    ASSERT_EQ(vxGetOrv(7, 9, &b), S_OK);  // the leading arguments are not used
    EXPECT_EQ(a, b);
    EXPECT_EQ(kwtest::RefCountOf(a), 2u);
    EXPECT_EQ(b->Release(), 1u);
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_FALSE(SharedCoreExists());

    // A fresh core: the old one is gone and the new one has one reference.
    IvxOrv* c = nullptr;
    ASSERT_EQ(vxGetOrv(0, 0, &c), S_OK);
    EXPECT_EQ(kwtest::RefCountOf(c), 1u);
    EXPECT_EQ(c->Release(), 0u);
}

TEST_F(ExportsTest, NullOutCreatesNothing) {
    CountingHost host;
    EXPECT_EQ(vxGetOrv(0, 0, nullptr), E_POINTER);
    EXPECT_FALSE(SharedCoreExists());
    EXPECT_EQ(vxGetOrv2(&host, nullptr), E_POINTER);
    EXPECT_EQ(host.refs, 0);
}

TEST_F(ExportsTest, RegistrarIsNotImplementedWhateverTheState) {
    EXPECT_EQ(vxGetRegistrar(), E_NOTIMPL);
    IvxOrv* shared = nullptr;
    IvxOrv* own = nullptr;
    ASSERT_EQ(vxGetOrv(0, 0, &shared), S_OK);
    ASSERT_EQ(vxGetOrv2(nullptr, &own), S_OK);
    EXPECT_EQ(vxGetRegistrar(), E_NOTIMPL);
    own->Release();
    shared->Release();
    EXPECT_EQ(vxGetRegistrar(), E_NOTIMPL);
}

TEST_F(ExportsTest, PrivateCoresAreNewEachTimeAndKeepTheHost) {
    CountingHost host;
    IvxOrv* a = nullptr;
    IvxOrv* b = nullptr;
    ASSERT_EQ(vxGetOrv2(&host, &a), S_OK);
    ASSERT_EQ(vxGetOrv2(&host, &b), S_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(kwtest::RefCountOf(a), 1u);
    EXPECT_EQ(kwtest::RefCountOf(b), 1u);
    EXPECT_EQ(host.refs, 2);
    EXPECT_FALSE(SharedCoreExists());  // private cores are not the process-wide one

    IvxOrv* shared = nullptr;
    ASSERT_EQ(vxGetOrv(0, 0, &shared), S_OK);
    EXPECT_NE(shared, a);
    EXPECT_NE(shared, b);
    EXPECT_EQ(shared->Release(), 0u);

    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(host.refs, 1);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(host.refs, 0);
}

TEST_F(ExportsTest, PrivateCoreWithoutHostHasNoConfigurationStore) {
    IvxOrv* orv = nullptr;
    ASSERT_EQ(vxGetOrv2(nullptr, &orv), S_OK);
    IvxOrv3* orv3 = nullptr;
    ASSERT_EQ(orv->QueryInterface(IID_IvxOrv3, reinterpret_cast<void**>(&orv3)), S_OK);
    IvxsConfiguration* configuration = kwtest::Poison<IvxsConfiguration>();
    EXPECT_EQ(orv3->GetConfiguration(&configuration), E_FAIL);
    orv3->Release();
    EXPECT_EQ(orv->Release(), 0u);
}

TEST_F(ExportsTest, FailedCreationIsReturnedWithNothingMade) {
    CountingHost host;
    IvxOrv* shared = kwtest::Poison<IvxOrv>();
    IvxOrv* own = kwtest::Poison<IvxOrv>();
    HRESULT sharedResult = S_OK;
    HRESULT ownResult = S_OK;
    {
        AllocationsFail failing;
        sharedResult = vxGetOrv(0, 0, &shared);
        ownResult = vxGetOrv2(&host, &own);
    }
    EXPECT_EQ(sharedResult, E_OUTOFMEMORY);
    EXPECT_EQ(shared, nullptr);
    EXPECT_EQ(ownResult, E_OUTOFMEMORY);
    EXPECT_EQ(own, nullptr);
    EXPECT_EQ(host.refs, 0);
    EXPECT_FALSE(SharedCoreExists());

    // The singleton lock was let go: another thread creates the core.
    HRESULT later = E_FAIL;
    std::thread([&] {
        IvxOrv* orv = nullptr;
        later = vxGetOrv(0, 0, &orv);
        if (orv != nullptr) {
            orv->Release();
        }
    }).join();
    EXPECT_EQ(later, S_OK);
}

// While a thread holds a reference to the process-wide core, the core that
// the factory knows is that one: two live process-wide cores never exist.
TEST_F(ExportsTest, ThreadsGettingAndReleasingAtOnceShareOneLiveCore) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    std::atomic<int> mismatches{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                IvxOrv* orv = nullptr;
                if (vxGetOrv(0, 0, &orv) != S_OK || orv == nullptr) {
                    ++failures;
                    continue;
                }
                CvxOrv* known = CvxOrv::CreateInstance(false, true, nullptr);
                if (known == nullptr || static_cast<IvxOrv*>(known) != orv) {
                    ++mismatches;
                }
                if (known != nullptr) {
                    static_cast<IvxOrv8*>(known)->Release();
                }
                if (t % 4 == 0) {
                    IvxOrv* own = nullptr;
                    if (vxGetOrv2(nullptr, &own) == S_OK) {
                        own->Release();
                    }
                }
                orv->Release();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ExportsTest, AHeldCoreStaysTheCoreForEveryThread) {
    IvxOrv* held = nullptr;
    ASSERT_EQ(vxGetOrv(0, 0, &held), S_OK);
    std::atomic<int> others{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                IvxOrv* orv = nullptr;
                vxGetOrv(0, 0, &orv);
                if (orv != held) {
                    ++others;
                }
                orv->Release();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(others, 0);
    EXPECT_EQ(kwtest::RefCountOf(held), 1u);
    EXPECT_EQ(held->Release(), 0u);
}

// ---------------------------------------------------------------------------
// The shared library a host loads.

std::string LibraryPath() { return KW_VXORV_LIBRARY; }

// The names that the library's dynamic symbol table defines.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr)) {
        ADD_FAILURE() << "cannot read " << path << " (build the vxOrv target)";
        return names;
    }
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > file.size()) {
        ADD_FAILURE() << path << " is no 64-bit ELF file";
        return names;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff,
                sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) {
            continue;
        }
        const Elf64_Shdr& strings = sections[section.sh_link];
        const size_t count = section.sh_size / sizeof(Elf64_Sym);
        for (size_t i = 0; i < count; ++i) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + section.sh_offset + i * sizeof symbol,
                        sizeof symbol);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0) {
                continue;
            }
            names.insert(std::string(file.data() + strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

TEST(SharedLibraryTest, ExportsExactlyTheThreeEntryPoints) {
    const std::set<std::string> expected = {"vxGetOrv", "vxGetOrv2", "vxGetRegistrar"};
    EXPECT_EQ(DefinedDynamicSymbols(LibraryPath()), expected);
}

TEST(SharedLibraryTest, EntryPointsWorkWhenLoaded) {
    void* library = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getOrv = reinterpret_cast<vxGetOrvFunc>(dlsym(library, "vxGetOrv"));
    auto getOrv2 = reinterpret_cast<vxGetOrv2Func>(dlsym(library, "vxGetOrv2"));
    auto getRegistrar = reinterpret_cast<vxGetRegistrarFunc>(dlsym(library, "vxGetRegistrar"));
    ASSERT_NE(getOrv, nullptr);
    ASSERT_NE(getOrv2, nullptr);
    ASSERT_NE(getRegistrar, nullptr);
    EXPECT_EQ(dlsym(library, "_ZN6CvxOrv14CreateInstanceEbbP8IUnknown"), nullptr);

    EXPECT_EQ(getRegistrar(), E_NOTIMPL);
    IvxOrv* a = nullptr;
    IvxOrv* b = nullptr;
    IvxOrv* own = nullptr;
    ASSERT_EQ(getOrv(0, 0, &a), S_OK);
    ASSERT_EQ(getOrv(0, 0, &b), S_OK);
    ASSERT_EQ(getOrv2(nullptr, &own), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, own);
    EXPECT_EQ(getOrv(0, 0, nullptr), E_POINTER);
    EXPECT_EQ(own->Release(), 0u);
    EXPECT_EQ(b->Release(), 1u);
    EXPECT_EQ(a->Release(), 0u);
    // The loaded library has a process-wide core of its own.
    EXPECT_FALSE(SharedCoreExists());
    // The library stays loaded, as it does in a host: its process-wide locks
    // live until the process ends.
}

}  // namespace
