// Tests of the sorted-vector set and map: each kept in the order and with the
// contents of the standard set and map it stands for, under random
// insertions and erasures; bulk insertion; the forward search from a hint.
#include "core/CvxSortedVector.h"

#include <gtest/gtest.h>

#include <map>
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

INSTANTIATE_TEST_SUITE_P(Seeds, SortedVectorRandom, ::testing::Values(1u, 2u, 3u, 42u));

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

}  // namespace
