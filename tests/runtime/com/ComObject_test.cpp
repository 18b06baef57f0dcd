// Tests of the component-object runtime: the lookup walk, reference counting
// and its aborts, the object templates, aggregation and the pointer utilities.
// kw-test-labels: threaded
#include "runtime/com/ComObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ComTestSupport.h"
#include "TestSupport.h"
#include "runtime/com/CKWMutex.h"

// Builds small objects on the reference-counting templates and checks what callers observe: return
// codes, out pointers, counts and destruction. Test objects record their construction, final
// release and destruction in the global gEvents, and the hand-written map functions count their
// calls in gEntryCalls; the fixtures reset these before a test reads them. Lookups run either
// through the map an object declares or through a map assembled for one case and passed straight
// to InternalQueryInterface. The aggregation tests pair an outer object with an inner one whose
// interface calls go back to the outer, while a separate unknown owns the inner. Cases that must
// abort run as death tests in a child process, so the parent can still use and release its object
// afterwards.
KW_DEFINE_IID(ITestComA, 0x5a1d0001, 0x1111, 0x4aaa, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x01);
KW_DEFINE_IID(ITestComB, 0x5a1d0002, 0x1111, 0x4aaa, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x02);
KW_DEFINE_IID(ITestComC, 0x5a1d0003, 0x1111, 0x4aaa, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x03);

// An object that implements two of these interfaces contains two IUnknown bases, so a direct cast
// to IUnknown would be ambiguous. That is why the tests cast to ITestComA first when they need the
// identity pointer.
struct ITestComA : public IUnknown {
    virtual int32_t A() = 0;
};
struct ITestComB : public IUnknown {
    virtual int32_t B() = 0;
};
// No map in these tests has a plain row for this interface, which makes it the one to ask for when
// a lookup should fail or should reach a function row.
struct ITestComC : public IUnknown {
    virtual int32_t C() = 0;
};

namespace {

// IID_IUnknown with bytes 8 to 11 equal to 00 C0 00 00.
IID SwappedUnknownIID() {
    // Works on a copy, so the shared IID_IUnknown stays as it is. Just the first two bytes of
    // Data4 are exchanged; the remaining bytes are common to both forms.
    IID iid = IID_IUnknown;
    iid.Data4[0] = 0x00;
    iid.Data4[1] = 0xC0;
    return iid;
}

// What the test objects did, reset by each fixture.
struct Events {
    int constructed = 0;
    int destroyed = 0;
    int finalReleased = 0;
    int32_t countInFinalRelease = 0;
    bool throwInConstructor = false;
    bool throwInFinalRelease = false;
    bool touchInFinalRelease = false;
};
// Plain ints without a lock: the threaded test reads them after joining its threads, and there the
// last release happens on the main thread.
Events gEvents;

// ITestComB comes after another interface and the counting base, so its pointer differs from the
// ITestComA pointer. A lookup that ignored the row's offset would therefore hand out a wrong
// address and fail the pointer comparisons.
class TestObject : public ITestComA,
                   public CKWComObjectRootEx<CKWComMultiThreadModelNoCS>,
                   public ITestComB {
public:
    // ITestComA is row 0, and that row also answers requests for IUnknown. Changing the row order
    // would change the object's identity pointer, which several tests compare with the ITestComA
    // pointer.
    KW_BEGIN_COM_MAP(TestObject)
    KW_COM_INTERFACE_ENTRY(ITestComA)
    KW_COM_INTERFACE_ENTRY(ITestComB)
    KW_END_COM_MAP()

    TestObject() {
        // The throw comes before the counter goes up, so a failed construction leaves constructed
        // at 0. The destructor does not run either, because the object was never completed.
        if (gEvents.throwInConstructor) {
            throw 42;  // not std::bad_alloc: every exception counts
        }
        ++gEvents.constructed;
    }
    ~TestObject() { ++gEvents.destroyed; }

    void FinalRelease() {
        ++gEvents.finalReleased;
        // Reads the count directly, before the optional AddRef and Release pair below can move it.
        gEvents.countInFinalRelease = refCount_;
        if (gEvents.touchInFinalRelease) {
            // A balanced pair during the final release must not destroy again.
            static_cast<ITestComA*>(this)->AddRef();
            static_cast<ITestComA*>(this)->Release();
        }
        // Comes last, so the counters above are already recorded when the exception leaves the
        // method.
        if (gEvents.throwInFinalRelease) {
            throw std::runtime_error("final release failed");
        }
    }

    int32_t A() override { return 1; }
    int32_t B() override { return 2; }

    // Writes the count without the checks of AddRef and Release, to set up broken states. A test
    // that uses it must put back a valid count before the final Release, or the object cannot be
    // destroyed normally.
    void ForceCount(int32_t value) { refCount_ = value; }
};

using TestCom = CKWComObject<TestObject>;

class ComObjectTest : public ::testing::Test {
protected:
    // Assigning a fresh value clears the counters and also the throw and touch switches, so a
    // switch set by one test cannot affect the next.
    void SetUp() override { gEvents = Events{}; }
};

// CreateInstance hands out an object with count 0, so the caller must AddRef before it may
// Release. Traced here: 0 to 1 to 2, back to 1 with nothing destroyed, then 0 with one final
// release and one destruction.
TEST_F(ComObjectTest, CreateInstanceStartsAtZeroAndLastReleaseDestroys) {
    TestCom* p = kwtest::Poison<TestCom>();
    ASSERT_EQ(TestCom::CreateInstance(&p), S_OK);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->AddRef(), 1u);
    EXPECT_EQ(p->AddRef(), 2u);
    EXPECT_EQ(p->Release(), 1u);
    EXPECT_EQ(gEvents.destroyed, 0);
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(gEvents.finalReleased, 1);
    EXPECT_EQ(gEvents.destroyed, 1);
}

// Unlike CreateInstance, this creator returns the object with count 1 already owned by the caller,
// so the first AddRef gives 2 and two releases are needed to destroy it.
TEST_F(ComObjectTest, CreateInstanceOrThrowHandsOutOneReference) {
    TestCom* p = TestCom::CreateInstanceOrThrow();
    EXPECT_EQ(p->AddRef(), 2u);
    EXPECT_EQ(p->Release(), 1u);
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(gEvents.destroyed, 1);
}

TEST_F(ComObjectTest, ConstructorFailureIsOutOfMemory) {
    gEvents.throwInConstructor = true;
    // The pointer starts poisoned, so the null seen after the failure must have been written by
    // CreateInstance and is not left over from the declaration.
    TestCom* p = kwtest::Poison<TestCom>();
    EXPECT_EQ(TestCom::CreateInstance(&p), E_OUTOFMEMORY);
    EXPECT_EQ(p, nullptr);
    try {
        TestCom::CreateInstanceOrThrow();
        FAIL() << "no exception";
    } catch (long e) {
        // A catch clause matches the exact arithmetic type without conversions, so the code must
        // be thrown as long. The cast brings it back to HRESULT for the comparison.
        EXPECT_EQ(static_cast<HRESULT>(e), E_OUTOFMEMORY);
    }
    EXPECT_EQ(gEvents.constructed, 0);
}

// Starting from count 1, Release enters FinalRelease with the count still at 1. The pair inside
// moves it to 2 and back to 1, never to 0, so the nested Release does not start a second
// destruction.
TEST_F(ComObjectTest, FinalReleaseRunsOnceWithTheCountHeldAtOne) {
    gEvents.touchInFinalRelease = true;
    TestCom* p = TestCom::CreateInstanceOrThrow();
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(gEvents.finalReleased, 1);
    EXPECT_EQ(gEvents.countInFinalRelease, 1);
    EXPECT_EQ(gEvents.destroyed, 1);
}

// The exception reaches the caller of Release, yet the object is destroyed on the way out. The
// caller must not release again after catching it.
TEST_F(ComObjectTest, DestructorRunsWhenFinalReleaseThrows) {
    gEvents.throwInFinalRelease = true;
    TestCom* p = TestCom::CreateInstanceOrThrow();
    EXPECT_THROW(p->Release(), std::runtime_error);
    EXPECT_EQ(gEvents.finalReleased, 1);
    EXPECT_EQ(gEvents.destroyed, 1);
}

TEST_F(ComObjectTest, EveryInterfaceSharesOneIdentityAndOneCount) {
    TestCom* p = TestCom::CreateInstanceOrThrow();
    ITestComB* b = kwtest::Poison<ITestComB>();
    ASSERT_EQ(p->QueryInterface(IID_ITestComB, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(b, static_cast<ITestComB*>(p));
    EXPECT_EQ(b->B(), 2);
    // The lookup through p added its reference to the count that b also uses: one from creation
    // plus one for b.
    EXPECT_EQ(kwtest::RefCountOf(p), 2u);

    IUnknown* fromA = nullptr;
    IUnknown* fromB = nullptr;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromA)), S_OK);
    ASSERT_EQ(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromB)), S_OK);
    EXPECT_EQ(fromA, fromB);
    EXPECT_EQ(fromA, static_cast<IUnknown*>(static_cast<ITestComA*>(p)));
    // Creation, b, fromA and fromB each hold one reference, which makes 4. The three releases
    // below bring it back to 1, so the last one returns 0.
    EXPECT_EQ(kwtest::RefCountOf(p), 4u);
    fromA->Release();
    fromB->Release();
    b->Release();
    EXPECT_EQ(p->Release(), 0u);
}

TEST_F(ComObjectTest, BothByteFormsOfIUnknownAnswerRowZero) {
    TestCom* p = TestCom::CreateInstanceOrThrow();
    for (const IID& iid : {IID_IUnknown, SwappedUnknownIID()}) {
        void* out = kwtest::Poison<void>();
        ASSERT_EQ(p->QueryInterface(iid, &out), S_OK);
        // Compares the raw address with the ITestComA pointer, since row 0 supplies the identity
        // whichever byte form was asked for.
        EXPECT_EQ(out, static_cast<ITestComA*>(p));
        EXPECT_EQ(kwtest::RefCountOf(p), 2u);
        static_cast<IUnknown*>(out)->Release();
    }
    // A near miss of the second form is no IUnknown.
    IID near = SwappedUnknownIID();
    near.Data4[2] = 0x01;
    void* out = kwtest::Poison<void>();
    EXPECT_EQ(p->QueryInterface(near, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    p->Release();
}

// Two different failures: a null out pointer is reported as E_POINTER, and an unlisted interface
// gives E_NOINTERFACE with the out pointer cleared. Neither may leave a reference behind, or the
// final Release would not destroy the object.
TEST_F(ComObjectTest, LookupFailuresLeaveTheCountAlone) {
    TestCom* p = TestCom::CreateInstanceOrThrow();
    EXPECT_EQ(p->QueryInterface(IID_ITestComA, nullptr), E_POINTER);
    void* out = kwtest::Poison<void>();
    EXPECT_EQ(p->QueryInterface(IID_ITestComC, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kwtest::RefCountOf(p), 1u);
    p->Release();
}

// ---------------------------------------------------------------------------
// The walk rules, on maps built for each case over a TestObject.

struct EntryCalls {
    int count = 0;
};
EntryCalls gEntryCalls;

// Returns S_FALSE without touching the out pointer, meaning that this row gives no answer and the
// walk may go on.
HRESULT EntrySFalse(void*, REFIID, void**, uintptr_t) {
    ++gEntryCalls.count;
    return S_FALSE;
}
HRESULT EntryFail(void*, REFIID, void**, uintptr_t) {
    ++gEntryCalls.count;
    return E_FAIL;
}
// Clears the out pointer itself and refuses. When the row names the requested interface, this ends
// the walk with E_NOINTERFACE.
HRESULT EntryRefuse(void*, REFIID, void** out, uintptr_t) {
    ++gEntryCalls.count;
    *out = nullptr;
    return E_NOINTERFACE;
}
// Answers with the interface at object + offset.
HRESULT EntryAnswer(void* object, REFIID, void** out, uintptr_t offset) {
    ++gEntryCalls.count;
    // The offset is counted in bytes from the start of the TestObject, hence the char pointer. The
    // reference added next belongs to the caller of the lookup.
    auto* p = reinterpret_cast<IUnknown*>(static_cast<char*>(object) + offset);
    p->AddRef();
    *out = p;
    return S_OK;
}

enum class Want { kNull, kA, kB };

// One map with its expected outcome. entryCalls tells apart cases that end with the same code: a
// value of 0 shows that the walk never called a function row, 1 that it called one and did not
// call it again.
struct WalkCase {
    // Also becomes part of the test's name, so it must be unique in the list and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<KWComInterfaceEntry> rows;  // after row 0 (plain ITestComA), before the end row
    IID iid;
    HRESULT hr;
    Want want;
    int entryCalls;
};

// Test names and logs show the case by its name, not as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

uintptr_t OffsetA() { return KWOffsetOfClass<ITestComA, TestObject>(); }
uintptr_t OffsetB() { return KWOffsetOfClass<ITestComB, TestObject>(); }
// Stores the address of the identifier, not a copy. The argument must outlive the map, so pass a
// namespace-scope constant and not a temporary.
KWComInterfaceEntry Plain(const IID& iid, uintptr_t offset) {
    return {&iid, offset, KW_COM_ENTRY_PLAIN};
}
// A null iid makes the row a catch-all, which is asked about whatever interface is requested. The
// offset is handed to the function as its last argument.
KWComInterfaceEntry Func(const IID* iid, KWComEntryFunc f, uintptr_t offset = 0) {
    return {iid, offset, KWComEntryFunction(f)};
}

// Lives at namespace scope because a map row keeps its address, and the rows are used long after
// WalkCases has returned.
const IID kRefusedIID = {
    0x016a1c62, 0x19f1, 0x11d3, {0xbf, 0xfd, 0x00, 0x60, 0x97, 0xb7, 0x80, 0x02}};

// The same function result means different things by row kind. EntryFail in a row naming ITestComB
// ends the walk with E_FAIL, although a plain ITestComB row follows. In a catch-all row the
// failure is passed over, and that following plain row answers with S_OK. In both cases entryCalls
// is 1, so the code and the pointer show which rule applied.
std::vector<WalkCase> WalkCases() {
    return {
        {"NamedSFalseContinuesToPlain",
         {Func(&IID_ITestComB, EntrySFalse), Plain(IID_ITestComB, OffsetB())},
         IID_ITestComB,
         S_OK,
         Want::kB,
         1},
        {"NamedFailureEndsTheWalk",
         {Func(&IID_ITestComB, EntryFail), Plain(IID_ITestComB, OffsetB())},
         IID_ITestComB,
         E_FAIL,
         Want::kNull,
         1},
        {"CatchAllFailureContinues",
         {Func(nullptr, EntryFail), Plain(IID_ITestComB, OffsetB())},
         IID_ITestComB,
         S_OK,
         Want::kB,
         1},
        {"CatchAllSFalseAtTheEnd",
         {Func(nullptr, EntrySFalse)},
         IID_ITestComC,
         E_NOINTERFACE,
         Want::kNull,
         1},
        {"RefusedRowGivesNoInterface",
         {Plain(IID_ITestComB, OffsetB()), Func(&kRefusedIID, EntryRefuse)},
         kRefusedIID,
         E_NOINTERFACE,
         Want::kNull,
         1},
        {"NamedEntryAnswers",
         {Func(&IID_ITestComC, EntryAnswer, OffsetB())},
         IID_ITestComC,
         S_OK,
         Want::kB,
         1},
        {"CatchAllAnswers",
         {Func(nullptr, EntryAnswer, OffsetB())},
         IID_ITestComC,
         S_OK,
         Want::kB,
         1},
        {"NonMatchingRowsAreSkipped",
         {Func(&IID_ITestComC, EntryFail), Plain(IID_ITestComB, OffsetB())},
         IID_ITestComB,
         S_OK,
         Want::kB,
         0},
        // IUnknown comes from row 0 before any row is asked.
        {"IUnknownNeverReachesACatchAll",
         {Func(nullptr, EntryAnswer, OffsetB())},
         IID_IUnknown,
         S_OK,
         Want::kA,
         0},
        {"UnlistedInterface",
         {Plain(IID_ITestComB, OffsetB())},
         IID_ITestComC,
         E_NOINTERFACE,
         Want::kNull,
         0},
    };
}

class WalkTest : public ::testing::TestWithParam<WalkCase> {
protected:
    void SetUp() override {
        gEvents = Events{};
        gEntryCalls = EntryCalls{};
    }
};

TEST_P(WalkTest, FollowsTheRowRules) {
    const WalkCase& c = GetParam();
    // Row 0 must be a plain row, and it serves IUnknown as well. Putting it here keeps it out of
    // the individual cases.
    std::vector<KWComInterfaceEntry> map{Plain(IID_ITestComA, OffsetA())};
    map.insert(map.end(), c.rows.begin(), c.rows.end());
    // The walk receives a bare pointer without a length, so this end row is what stops it when
    // nothing matches.
    map.push_back({nullptr, 0, KW_COM_ENTRY_END});

    TestCom* p = TestCom::CreateInstanceOrThrow();
    void* out = kwtest::Poison<void>();
    // The object is passed as a void pointer, so the cast to TestObject matters: the row offsets
    // were computed from the start of that class, not from CKWComObject.
    EXPECT_EQ(CKWComObjectRootBase::InternalQueryInterface(static_cast<TestObject*>(p), map.data(),
                                                           c.iid, &out),
              c.hr);
    EXPECT_EQ(gEntryCalls.count, c.entryCalls);
    switch (c.want) {
        case Want::kNull:
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(kwtest::RefCountOf(p), 1u);
            break;
        // A successful lookup owns a reference of its own. It is given back here so that the
        // Release after the switch is the last one and returns 0.
        case Want::kA:
            EXPECT_EQ(out, static_cast<ITestComA*>(p));
            EXPECT_EQ(kwtest::RefCountOf(p), 2u);
            p->Release();
            break;
        case Want::kB:
            EXPECT_EQ(out, static_cast<ITestComB*>(p));
            EXPECT_EQ(kwtest::RefCountOf(p), 2u);
            p->Release();
            break;
    }
    EXPECT_EQ(p->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, WalkTest, ::testing::ValuesIn(WalkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Faults of the program stop the process.

class ComObjectDeathTest : public ComObjectTest {
protected:
    void SetUp() override {
        ComObjectTest::SetUp();
        // In this style the child process starts the test again from its beginning and runs up to
        // the death statement, instead of continuing from a fork of a process that may have
        // threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// Takes a reference in its own constructor and keeps it, so CreateInstance finds a count of 1
// where a new object should have 0.
class SelfReferencingObject : public ITestComA,
                              public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    KW_BEGIN_COM_MAP(SelfReferencingObject)
    KW_COM_INTERFACE_ENTRY(ITestComA)
    KW_END_COM_MAP()

    SelfReferencingObject() { InternalAddRef(); }
    int32_t A() override { return 0; }
};

TEST_F(ComObjectDeathTest, ReleaseOfAnUnreferencedObjectAborts) {
    TestCom* p = nullptr;
    ASSERT_EQ(TestCom::CreateInstance(&p), S_OK);
    EXPECT_DEATH(p->Release(), "");
    // The abort happened in the child, so the parent's object still has count 0. Raising it to 1
    // and releasing it is the valid way to destroy it.
    p->AddRef();
    p->Release();
}

TEST_F(ComObjectDeathTest, AddRefOnABrokenCountAborts) {
    TestCom* p = TestCom::CreateInstanceOrThrow();
    p->ForceCount(-1);
    EXPECT_DEATH(p->AddRef(), "");
    // Restores a count of 1 so that the release below ends in a normal destruction.
    p->ForceCount(1);
    p->Release();
}

TEST_F(ComObjectDeathTest, CreateInstanceWithoutOutAborts) {
    EXPECT_DEATH(TestCom::CreateInstance(nullptr), "");
}

TEST_F(ComObjectDeathTest, ConstructorKeepingAReferenceAborts) {
    CKWComObject<SelfReferencingObject>* p = nullptr;
    EXPECT_DEATH(CKWComObject<SelfReferencingObject>::CreateInstance(&p), "");
}

// Both calls return the same process-wide lock, so the second Lock is made by the thread that
// already holds it.
TEST_F(ComObjectDeathTest, RelockingTheReferenceCountLockAborts) {
    EXPECT_DEATH(
        {
            CKWComRefCountLock().Lock();
            CKWComRefCountLock().Lock();
        },
        "");
}

TEST_F(ComObjectDeathTest, MalformedMapsAbort) {
    TestCom* p = TestCom::CreateInstanceOrThrow();
    void* object = static_cast<TestObject*>(p);
    void* out = nullptr;
    // Row 0 also has to supply IUnknown, so a function there is rejected even when the requested
    // interface is the one it names.
    const KWComInterfaceEntry functionRowZero[] = {Func(&IID_ITestComA, EntryAnswer),
                                                   {nullptr, 0, KW_COM_ENTRY_END}};
    EXPECT_DEATH(
        CKWComObjectRootBase::InternalQueryInterface(object, functionRowZero, IID_ITestComA, &out),
        "");
    // A null iid is valid for a function row but not for a plain one. The lookup asks for
    // ITestComC so that row 0 does not match and the walk gets as far as the bad row.
    const KWComInterfaceEntry plainCatchAll[] = {Plain(IID_ITestComA, OffsetA()),
                                                 {nullptr, 0, KW_COM_ENTRY_PLAIN},
                                                 {nullptr, 0, KW_COM_ENTRY_END}};
    EXPECT_DEATH(
        CKWComObjectRootBase::InternalQueryInterface(object, plainCatchAll, IID_ITestComC, &out),
        "");
    EXPECT_DEATH(CKWComObjectRootBase::InternalQueryInterface(nullptr, TestObject::_GetEntries(),
                                                              IID_ITestComA, &out),
                 "");
    p->Release();
}

// An object released by a static destructor at exit still finds the lock.
TEST_F(ComObjectDeathTest, ReleaseFromAStaticDestructorAtExitWorks) {
    // The function-local static is destroyed during std::exit, after the test body has been left,
    // and its destructor makes the last release.
    EXPECT_EXIT(
        {
            struct Holder {
                ~Holder() {
                    if (p->Release() != 0) {
                        // Reports a wrong count through an exit code other than the expected 0.
                        // _Exit ends the process at once, whereas calling std::exit again while
                        // exit is already running is undefined.
                        std::_Exit(3);
                    }
                }
                TestCom* p;
            };
            static Holder holder{TestCom::CreateInstanceOrThrow()};
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// The single-threaded model counts the same way without the lock.

class SingleThreadedObject : public ITestComA, public CKWComObjectRootEx<CKWComSingleThreadModel> {
public:
    KW_BEGIN_COM_MAP(SingleThreadedObject)
    KW_COM_INTERFACE_ENTRY(ITestComA)
    KW_END_COM_MAP()

    ~SingleThreadedObject() { ++gEvents.destroyed; }
    int32_t A() override { return 3; }
    void ForceCount(int32_t value) { refCount_ = value; }
};

TEST_F(ComObjectTest, SingleThreadModelCounts) {
    auto* p = CKWComObject<SingleThreadedObject>::CreateInstanceOrThrow();
    EXPECT_EQ(p->AddRef(), 2u);
    EXPECT_EQ(p->Release(), 1u);
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(gEvents.destroyed, 1);
}

// Covers both limits: AddRef refuses a negative count and Release refuses 0. The count is then set
// to 1 so that the object can be released properly.
TEST_F(ComObjectDeathTest, SingleThreadModelAbortsOnBrokenCounts) {
    auto* p = CKWComObject<SingleThreadedObject>::CreateInstanceOrThrow();
    p->ForceCount(-1);
    EXPECT_DEATH(p->AddRef(), "");
    p->ForceCount(0);
    EXPECT_DEATH(p->Release(), "");
    p->ForceCount(1);
    p->Release();
}

// ---------------------------------------------------------------------------
// Threads changing one count at once.

TEST_F(ComObjectTest, CountsStayExactUnderConcurrentChanges) {
    // The creator's reference stays held throughout, so the count cannot fall to 0 while the
    // threads run and none of them can destroy the object.
    TestCom* p = TestCom::CreateInstanceOrThrow();
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([p] {
            // Each round adds two references and drops two. With 8 threads and 2000 rounds that is
            // 32000 increments against 32000 decrements, so a single lost update would leave a
            // count other than 1.
            for (int i = 0; i < kRounds; ++i) {
                p->AddRef();
                ITestComB* b = nullptr;
                p->QueryInterface(IID_ITestComB, reinterpret_cast<void**>(&b));
                b->Release();
                p->Release();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(kwtest::RefCountOf(p), 1u);
    EXPECT_EQ(gEvents.destroyed, 0);
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(gEvents.destroyed, 1);
}

// ---------------------------------------------------------------------------
// Aggregation.

// The object that gets aggregated.
class InnerObject : public ITestComB, public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    KW_BEGIN_COM_MAP(InnerObject)
    KW_COM_INTERFACE_ENTRY(ITestComB)
    KW_END_COM_MAP()

    ~InnerObject() { ++gEvents.finalReleased; }
    int32_t B() override { return 20; }
};

using Poly = CKWComPolyObject<InnerObject>;

// An outer object that answers ITestComA itself and hands ITestComB to its
// inner object through a catch-all row.
class OuterObject : public ITestComA, public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    // Row 0 answers IUnknown and ITestComA, so neither request gets to Forward. Otherwise the
    // inner object's identity could leak out as the outer's.
    KW_BEGIN_COM_MAP(OuterObject)
    KW_COM_INTERFACE_ENTRY(ITestComA)
    KW_COM_INTERFACE_ENTRY_FUNC_BLIND(0, Forward)
    KW_END_COM_MAP()

    ~OuterObject() { ++gEvents.destroyed; }

    void FinalRelease() {
        if (innerUnknown_ != nullptr) {
            // Drops the reference that keeps the inner object alive while the outer still exists,
            // and stores the returned count in the field that TestObject uses for its own count.
            gEvents.countInFinalRelease = static_cast<int32_t>(innerUnknown_->Release());
        }
    }

    // Static because the map stores a plain function pointer; the object arrives as the first
    // argument. A refusal in this catch-all row lets the walk go on to the end row, which gives
    // E_NOINTERFACE.
    static HRESULT Forward(void* object, REFIID iid, void** out, uintptr_t) {
        auto* self = static_cast<OuterObject*>(object);
        if (!self->forward_ || self->innerUnknown_ == nullptr) {
            return E_NOINTERFACE;
        }
        // Asks the inner object's own unknown, not inner_. A query through inner_ would be passed
        // to the outer and come straight back here.
        return self->innerUnknown_->QueryInterface(iid, out);
    }

    int32_t A() override { return 10; }

    // An owned reference, released in FinalRelease. It has a count separate from the outer
    // object's.
    IUnknown* innerUnknown_ = nullptr;
    // Holds no reference. AddRef through this pointer counts on the outer object, so a counted
    // reference kept here would make the outer keep itself alive.
    InnerObject* inner_ = nullptr;
    bool forward_ = true;
};

using Outer = CKWComObject<OuterObject>;

class AggregationTest : public ComObjectTest {
protected:
    void SetUp() override {
        ComObjectTest::SetUp();
        // The outer must exist first, because the inner object is created with the outer's unknown
        // as its controller.
        outer_ = Outer::CreateInstanceOrThrow();
        IUnknown* outerUnknown = static_cast<ITestComA*>(outer_);
        outer_->inner_ = Poly::CreateInstance(outerUnknown, &outer_->innerUnknown_);
    }
    void TearDown() override {
        if (outer_ != nullptr) {
            // Expects to drop the last reference, so a test must give back each one it took. A
            // test that releases the outer itself has to set outer_ to null.
            EXPECT_EQ(outer_->Release(), 0u);
        }
    }

    Outer* outer_ = nullptr;
};

TEST_F(AggregationTest, InnerIdentityDiffersFromTheOuter) {
    IUnknown* outerUnknown = nullptr;
    ASSERT_EQ(outer_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outerUnknown)), S_OK);
    EXPECT_NE(outer_->innerUnknown_, outerUnknown);
    EXPECT_EQ(kwtest::RefCountOf(outer_->innerUnknown_), 1u);
    outerUnknown->Release();
}

// The inner interface and the inner unknown use different counts: AddRef on b raises the outer
// from 1 to 2 while the inner unknown stays at 1.
TEST_F(AggregationTest, ContainedReferencesCountOnTheOuter) {
    ITestComB* b = outer_->inner_;
    EXPECT_EQ(b->AddRef(), 2u);
    EXPECT_EQ(kwtest::RefCountOf(outer_), 2u);
    EXPECT_EQ(kwtest::RefCountOf(outer_->innerUnknown_), 1u);
    EXPECT_EQ(b->Release(), 1u);
}

TEST_F(AggregationTest, ContainedIUnknownIsTheOuters) {
    IUnknown* fromInner = nullptr;
    ASSERT_EQ(static_cast<ITestComB*>(outer_->inner_)
                  ->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInner)),
              S_OK);
    EXPECT_EQ(fromInner, static_cast<IUnknown*>(static_cast<ITestComA*>(outer_)));
    fromInner->Release();

    // InnerObject has no row for ITestComA, so this answer can come only from the outer object's
    // map.
    ITestComA* a = nullptr;
    ASSERT_EQ(static_cast<ITestComB*>(outer_->inner_)
                  ->QueryInterface(IID_ITestComA, reinterpret_cast<void**>(&a)),
              S_OK);
    EXPECT_EQ(a, static_cast<ITestComA*>(outer_));
    a->Release();
    EXPECT_EQ(kwtest::RefCountOf(outer_), 1u);
}

TEST_F(AggregationTest, OuterReachesTheInnerInterface) {
    ITestComB* b = nullptr;
    ASSERT_EQ(outer_->QueryInterface(IID_ITestComB, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(b, static_cast<ITestComB*>(outer_->inner_));
    EXPECT_EQ(b->B(), 20);
    // The request passes through Forward to the inner unknown, but the pointer it returns is
    // counted on the outer: one from creation plus one for b.
    EXPECT_EQ(kwtest::RefCountOf(outer_), 2u);
    b->Release();
}

// With forwarding off, the outer refuses ITestComB and the inner object falls back to its own map.
// The reference still lands on the outer, giving 2. ITestComC is in neither map, so that lookup
// fails and clears the pointer.
TEST_F(AggregationTest, ContainedAnswersFromItsMapWhenTheOuterRefuses) {
    outer_->forward_ = false;
    ITestComB* b = nullptr;
    ASSERT_EQ(static_cast<ITestComB*>(outer_->inner_)
                  ->QueryInterface(IID_ITestComB, reinterpret_cast<void**>(&b)),
              S_OK);
    EXPECT_EQ(b, static_cast<ITestComB*>(outer_->inner_));
    EXPECT_EQ(kwtest::RefCountOf(outer_), 2u);
    b->Release();
    void* out = kwtest::Poison<void>();
    EXPECT_EQ(static_cast<ITestComB*>(outer_->inner_)->QueryInterface(IID_ITestComC, &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(AggregationTest, LastInnerReleaseReturnsZero) {
    EXPECT_EQ(outer_->Release(), 0u);
    outer_ = nullptr;
    EXPECT_EQ(gEvents.countInFinalRelease, 0);
    EXPECT_EQ(gEvents.finalReleased, 1);  // the inner object is gone
    EXPECT_EQ(gEvents.destroyed, 1);
}

// Without an outer, references taken through the contained interface count on the object's own
// unknown, which is also the identity returned for both byte forms of IUnknown. Asking for
// ITestComB therefore raises that count from 1 to 2.
TEST_F(ComObjectTest, StandalonePolyObjectIsItsOwnController) {
    IUnknown* unknown = nullptr;
    InnerObject* inner = Poly::CreateInstance(nullptr, &unknown);
    EXPECT_EQ(kwtest::RefCountOf(unknown), 1u);

    for (const IID& iid : {IID_IUnknown, SwappedUnknownIID()}) {
        IUnknown* self = nullptr;
        ASSERT_EQ(unknown->QueryInterface(iid, reinterpret_cast<void**>(&self)), S_OK);
        EXPECT_EQ(self, unknown);
        self->Release();
    }
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    ITestComB* b = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_ITestComB, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(b, static_cast<ITestComB*>(inner));
    EXPECT_EQ(kwtest::RefCountOf(unknown), 2u);
    IUnknown* fromInner = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInner)), S_OK);
    EXPECT_EQ(fromInner, unknown);
    fromInner->Release();
    void* out = kwtest::Poison<void>();
    EXPECT_EQ(b->QueryInterface(IID_ITestComC, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    b->Release();

    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(gEvents.finalReleased, 1);
}

// ---------------------------------------------------------------------------
// Interface-pointer utilities.

// A hand-made object whose lookup answers with a chosen code.
class ScriptedUnknown : public ITestComC {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        ++queries;
        *out = answer == S_OK || answer == S_FALSE ? this : nullptr;
        if (*out != nullptr) {
            AddRef();
        }
        return answer;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    int32_t C() override { return 30; }

    HRESULT answer = S_OK;
    int queries = 0;
    int refs = 1;
};

TEST(CkwComQITest, NullPointerGivesNullWithoutACall) {
    EXPECT_EQ(CkwComQI<ITestComC>(IID_ITestComC, nullptr), nullptr);
}

// S_FALSE counts as success as well, so the test is on the sign of the code and not on equality
// with S_OK. Each success moves refs from 1 to 2 and the release returns it to 1; the failed third
// query adds nothing.
TEST(CkwComQITest, AnySuccessCodeGivesThePointer) {
    ScriptedUnknown object;
    for (HRESULT answer : {S_OK, S_FALSE}) {
        object.answer = answer;
        ITestComC* c = CkwComQI<ITestComC>(IID_ITestComC, &object);
        EXPECT_EQ(c, &object);
        EXPECT_EQ(object.refs, 2);
        c->Release();
    }
    object.answer = E_NOINTERFACE;
    EXPECT_EQ(CkwComQI<ITestComC>(IID_ITestComC, &object), nullptr);
    EXPECT_EQ(object.queries, 3);
    EXPECT_EQ(object.refs, 1);
}

// A null source has no lookup result to pass on, so E_FAIL is thrown. A failed lookup throws the
// code the object returned, here E_NOINTERFACE.
TEST(CkwComQIThrowTest, FailuresAreThrownAsLong) {
    try {
        CkwComQIThrow<IUnknown>(IID_IUnknown, nullptr);
        FAIL() << "no exception";
    } catch (long e) {
        EXPECT_EQ(static_cast<HRESULT>(e), E_FAIL);
    }
    ScriptedUnknown object;
    object.answer = E_NOINTERFACE;
    try {
        CkwComQIThrow<ITestComC>(IID_ITestComC, &object);
        FAIL() << "no exception";
    } catch (long e) {
        EXPECT_EQ(static_cast<HRESULT>(e), E_NOINTERFACE);
    }
    object.answer = S_OK;
    ITestComC* c = CkwComQIThrow<ITestComC>(IID_ITestComC, &object);
    EXPECT_EQ(c, &object);
    c->Release();
}

TEST(CkwComAddRefTest, AddsAReferenceWhenNotNull) {
    EXPECT_EQ(CkwComAddRef<ITestComC>(nullptr), nullptr);
    ScriptedUnknown object;
    EXPECT_EQ(CkwComAddRef(&object), &object);
    EXPECT_EQ(object.refs, 2);
}

TEST_F(ComObjectTest, CkwComPtrHoldsOneReference) {
    TestCom* p = TestCom::CreateInstanceOrThrow();
    {
        CkwComPtr<ITestComA> a(static_cast<ITestComA*>(p));
        // Constructing from a raw pointer adds a reference and does not take over the creator's,
        // which is why p is still released by hand at the end.
        EXPECT_EQ(kwtest::RefCountOf(p), 2u);
        CkwComPtr<ITestComA> copy = a;
        EXPECT_EQ(kwtest::RefCountOf(p), 3u);
        CkwComPtr<ITestComA> moved = std::move(copy);
        // The move hands the reference over and empties the source, so the count stays at 3.
        EXPECT_EQ(copy.Get(), nullptr);
        EXPECT_EQ(kwtest::RefCountOf(p), 3u);
        // From another interface of the object: looked up.
        CkwComPtr<ITestComB> b(static_cast<ITestComA*>(p));
        EXPECT_EQ(b.Get(), static_cast<ITestComB*>(p));
        EXPECT_EQ(b->B(), 2);
        EXPECT_EQ(kwtest::RefCountOf(p), 4u);
        // A failed lookup leaves the smart pointer null and adds no reference, so the count is
        // still 4 here.
        CkwComPtr<ITestComC> none(static_cast<ITestComA*>(p));
        EXPECT_EQ(none.Get(), nullptr);
        std::vector<CkwAdapt<CkwComPtr<ITestComA>>> list(3, a);
        // The 4 references held so far plus one for each of the three elements. Leaving the scope
        // drops six and leaves the creator's.
        EXPECT_EQ(kwtest::RefCountOf(p), 7u);
    }
    EXPECT_EQ(kwtest::RefCountOf(p), 1u);
    p->Release();
}

}  // namespace
