// Tests of the sorted-vector set and map: each kept in the order and with the
// contents of the standard set and map it stands for, under random
// insertions and erasures (also at the front); bulk insertion; the forward
// search from a hint; emptying from the front without moving the rest;
// owning, move-only values.
#include "core/CvxSortedVector.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// The elements of a container, in its order.
template <class Container>
auto Contents(const Container& container) {
    using Value = std::remove_cv_t<typename Container::value_type>;
    return std::vector<Value>(container.begin(), container.end());
}

template <class K, class V>
std::vector<std::pair<K, V>> Contents(const std::map<K, V>& map) {
    return std::vector<std::pair<K, V>>(map.begin(), map.end());
}

class SortedVectorRandom : public ::testing::TestWithParam<unsigned> {};

TEST_P(SortedVectorRandom, SetAgreesWithStdSet) {
    std::mt19937 random(GetParam());
    CvxSortedSet<int> sorted;
    std::set<int> standard;
    for (int step = 0; step < 2000; ++step) {
        const int value = static_cast<int>(random() % 200);
        switch (random() % 4) {
            case 0:
            case 1: {
                const auto [at, added] = sorted.insert(value);
                EXPECT_EQ(added, standard.insert(value).second);
                EXPECT_EQ(*at, value);
                break;
            }
            case 2:
                EXPECT_EQ(sorted.erase(value), standard.erase(value));
                break;
            default: {
                std::vector<int> many;
                for (int i = 0; i < 5; ++i) {
                    many.push_back(static_cast<int>(random() % 200));
                }
                sorted.insert(many.begin(), many.end());
                standard.insert(many.begin(), many.end());
                break;
            }
        }
        EXPECT_EQ(sorted.contains(value), standard.count(value) == 1);
    }
    EXPECT_EQ(Contents(sorted), Contents(standard));
    EXPECT_EQ(sorted.size(), standard.size());
}

TEST_P(SortedVectorRandom, MapAgreesWithStdMap) {
    std::mt19937 random(GetParam());
    CvxSortedMap<int, int> sorted;
    std::map<int, int> standard;
    for (int step = 0; step < 2000; ++step) {
        const int key = static_cast<int>(random() % 200);
        switch (random() % 3) {
            case 0: {
                const auto [at, added] = sorted.try_emplace(key, step);
                EXPECT_EQ(added, standard.try_emplace(key, step).second);
                EXPECT_EQ(at->first, key);
                EXPECT_EQ(at->second, standard[key]);
                break;
            }
            case 1:
                sorted[key] += 1;
                standard[key] += 1;
                break;
            default:
                EXPECT_EQ(sorted.erase(key), standard.erase(key));
                break;
        }
        const auto found = sorted.find(key);
        ASSERT_EQ(found != sorted.end(), standard.count(key) == 1);
        const auto above = sorted.upper_bound(key);
        const auto standardAbove = standard.upper_bound(key);
        ASSERT_EQ(above == sorted.end(), standardAbove == standard.end());
        if (above != sorted.end()) {
            EXPECT_EQ(above->first, standardAbove->first);
        }
    }
    EXPECT_EQ(Contents(sorted), Contents(standard));
}

// Erasures of the first element mixed with insertions anywhere, single and
// in ranges, and look-ups.
TEST_P(SortedVectorRandom, FrontErasuresAgreeWithStdSetAndMap) {
    std::mt19937 random(GetParam());
    CvxSortedSet<int> set;
    std::set<int> standardSet;
    CvxSortedMap<int, int> map;
    std::map<int, int> standardMap;
    for (int step = 0; step < 3000; ++step) {
        const int value = static_cast<int>(random() % 300);
        switch (random() % 5) {
            case 0:
                set.insert(value);
                standardSet.insert(value);
                map.try_emplace(value, step);
                standardMap.try_emplace(value, step);
                break;
            case 1: {
                const std::vector<int> many{value, value / 2, value + 7};
                set.insert(many.begin(), many.end());
                standardSet.insert(many.begin(), many.end());
                break;
            }
            default:
                if (!standardSet.empty()) {
                    EXPECT_EQ(set.erase(*standardSet.begin()), 1u);
                    standardSet.erase(standardSet.begin());
                }
                if (!standardMap.empty()) {
                    const auto next = map.erase(map.begin());
                    standardMap.erase(standardMap.begin());
                    ASSERT_EQ(next == map.end(), standardMap.empty());
                    if (next != map.end()) {
                        EXPECT_EQ(next->first, standardMap.begin()->first);
                    }
                }
                break;
        }
        ASSERT_EQ(set.size(), standardSet.size());
        ASSERT_EQ(map.size(), standardMap.size());
        EXPECT_EQ(set.contains(value), standardSet.count(value) == 1);
        EXPECT_EQ(map.find(value) != map.end(), standardMap.count(value) == 1);
    }
    EXPECT_EQ(Contents(set), Contents(standardSet));
    EXPECT_EQ(Contents(map), Contents(standardMap));
}

INSTANTIATE_TEST_SUITE_P(Seeds, SortedVectorRandom, ::testing::Values(1u, 2u, 3u, 42u));

// A value that counts how often one is moved or copied.
struct Counted {
    static inline size_t transfers = 0;

    int value = 0;
    Counted() = default;
    explicit Counted(int v) : value(v) {}
    Counted(const Counted& other) : value(other.value) { ++transfers; }
    Counted& operator=(const Counted& other) {
        value = other.value;
        ++transfers;
        return *this;
    }
    friend bool operator<(const Counted& a, const Counted& b) { return a.value < b.value; }
};

// Emptying a container from the front, one element at a time, moves each
// element a bounded number of times (not once per erasure before it).
TEST(SortedVectors, EmptyingFromTheFrontMovesEachElementABoundedNumberOfTimes) {
    constexpr int kCount = 1000;
    CvxSortedSet<Counted> set;
    CvxSortedMap<int, Counted> map;
    for (int i = 0; i < kCount; ++i) {
        set.insert(Counted(i));
        map.try_emplace(i, i);
    }
    Counted::transfers = 0;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(set.begin()->value, i);
        ASSERT_EQ(map.begin()->second.value, i);
        set.erase(*set.begin());
        map.erase(map.begin());
    }
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(map.empty());
    EXPECT_LE(Counted::transfers, size_t{4} * kCount);
}

TEST(SortedSet, BuildsFromAnyOrderWithoutDuplicatesAndComparesByContents) {
    const CvxSortedSet<int> a{5, 1, 3, 1, 5};
    const std::vector<int> reversed{5, 3, 1};
    const CvxSortedSet<int> b(reversed.begin(), reversed.end());
    EXPECT_EQ(a, b);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 3, 5}));
    EXPECT_FALSE((a == CvxSortedSet<int>{1, 3}));
    EXPECT_TRUE(CvxSortedSet<int>{}.empty());
}

TEST(SortedSet, RangeInsertionMergesWithWhatIsThere) {
    CvxSortedSet<int> set{2, 4, 6};
    const std::vector<int> more{7, 1, 4, 3, 7};
    set.insert(more.begin(), more.end());
    EXPECT_EQ(Contents(set), (std::vector<int>{1, 2, 3, 4, 6, 7}));
    const std::vector<int> none;
    set.insert(none.begin(), none.end());
    EXPECT_EQ(set.size(), 6u);
}

// The forward search finds exactly what the plain one finds, from every
// hint, for keys present and absent, before, between and after the keys.
TEST(SortedMap, FindFromAnyHintAgreesWithFind) {
    CvxSortedMap<int, int> map;
    for (int key = 0; key < 100; key += 3) {
        map.try_emplace(key, key);
    }
    const auto& view = map;
    for (auto hint = view.begin();; ++hint) {
        for (int key = -2; key < 104; ++key) {
            const auto found = view.find(key, hint);
            ASSERT_EQ(found, view.find(key)) << "key " << key;
        }
        if (hint == view.end()) {
            break;
        }
    }
}

TEST(SortedMap, KeysAddedOutOfOrderKeepTheirPlaceAndTheirFirstValue) {
    CvxSortedMap<int, int> map;
    for (const auto& [key, value] :
         std::vector<std::pair<int, int>>{{5, 50}, {1, 10}, {9, 90}, {5, 0}}) {
        map.emplace(key, value);
    }
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.begin()->first, 1);
    EXPECT_EQ(map.find(5)->second, 50);
    EXPECT_EQ(map[7], 0);  // made by the look-up
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.find(4), map.end());
}

// An owned value that counts its destructions.
struct Owned {
    static inline int destroyed = 0;
    explicit Owned(int v) : value(v) {}
    ~Owned() { ++destroyed; }
    int value;
};

// Owners as values: moved in only when their entry is made, moved along by
// insertions before them, destroyed by the erasure of their entry (at the
// front and elsewhere) and by the map's end.
TEST(SortedMap, OwnersAsValuesAreMovedInOnceAndDestroyedWithTheirEntry) {
    Owned::destroyed = 0;
    {
        CvxSortedMap<int, std::unique_ptr<Owned>> map;
        auto five = std::make_unique<Owned>(5);
        EXPECT_TRUE(map.emplace(5, std::move(five)).second);
        EXPECT_EQ(five, nullptr);
        auto again = std::make_unique<Owned>(50);
        EXPECT_FALSE(map.emplace(5, std::move(again)).second);
        ASSERT_NE(again, nullptr);  // still the caller's
        for (const int key : {9, 1, 3, 7}) {
            map.try_emplace(key, std::make_unique<Owned>(key));
        }
        std::vector<int> values;
        for (const auto& [key, owned] : map) {
            values.push_back(owned->value);
        }
        EXPECT_EQ(values, (std::vector<int>{1, 3, 5, 7, 9}));
        EXPECT_EQ(Owned::destroyed, 0);
        map.erase(map.begin());
        EXPECT_EQ(map.erase(7), 1u);
        EXPECT_EQ(Owned::destroyed, 2);
        std::unique_ptr<Owned> taken = std::move(map.find(3)->second);
        map.erase(3);
        EXPECT_EQ(Owned::destroyed, 2);
        EXPECT_EQ(map.begin()->second->value, 5);
    }
    EXPECT_EQ(Owned::destroyed, 6);  // 5 and 9 with the map, 3 and 50 here
}

}  // namespace
