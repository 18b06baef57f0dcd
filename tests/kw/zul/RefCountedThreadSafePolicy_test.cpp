// Tests of the reference-counted base and of allocation on the library heap.
// kw-test-labels: threaded
#include "kw/zul/RefCountedThreadSafePolicy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts its own destructions so the tests can see when, and how often, the reference-counted base
// deletes an object. The counter is a reference to a variable in the test, which outlives the
// object. One test walks the count on a single thread, another makes threads compete for the last
// release, and the last one covers allocation through DLLAlloced.
class Counted : public kw::zul::RefCountedThreadSafePolicy {
public:
    explicit Counted(std::atomic<int>& deletions) : deletions_(deletions) {}
    ~Counted() override { ++deletions_; }

private:
    std::atomic<int>& deletions_;
};

TEST(RefCountedThreadSafePolicyTest, StartsAtZeroAndDiesWithTheLastRelease) {
    std::atomic<int> deletions{0};
    // Must come from new, because the release that reaches zero deletes the object.
    auto* object = new Counted(deletions);
    EXPECT_EQ(object->GetReferenceCount(), 0);
    EXPECT_EQ(object->AddReference(), 1);
    EXPECT_EQ(object->AddReference(), 2);
    EXPECT_EQ(object->ReleaseReference(), 1);
    EXPECT_EQ(deletions.load(), 0);
    // The object is gone after this call; only the outside counter may be read.
    EXPECT_EQ(object->ReleaseReference(), 0);
    EXPECT_EQ(deletions.load(), 1);
}

TEST(RefCountedThreadSafePolicyTest, ConcurrentHoldersDeleteOnce) {
    constexpr int kThreads = 8;
    std::atomic<int> deletions{0};
    auto* object = new Counted(deletions);
    object->AddReference();  // the creator's reference
    std::vector<std::thread> holders;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        // Taken before the thread starts, so the object cannot die before its holder runs.
        object->AddReference();
        holders.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 1000; ++i) {
                object->AddReference();
                object->ReleaseReference();
            }
            object->ReleaseReference();
        });
    }
    // The holders are still waiting, so eight references remain and the final release happens on
    // one of their threads.
    object->ReleaseReference();
    go = true;
    for (auto& t : holders) t.join();
    EXPECT_EQ(deletions.load(), 1);
}

struct OnLibraryHeap : kw::zul::DLLAlloced {
    int payload[4] = {1, 2, 3, 4};
};

TEST(DLLAllocedTest, ObjectsAndArraysComeFromTheLibraryHeap) {
    auto* one = new OnLibraryHeap;
    EXPECT_EQ(one->payload[3], 4);
    delete one;
    // Arrays use operator new[] and delete[], separate functions from the single-object pair
    // above.
    auto* many = new OnLibraryHeap[3];
    EXPECT_EQ(many[2].payload[0], 1);
    delete[] many;
}

}  // namespace
