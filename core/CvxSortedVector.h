// CvxSortedSet and CvxSortedMap: an ordered set and an ordered map kept as
// one sorted vector each, for tables that are filled in order (or in one
// go), looked up by binary search and seldom changed afterwards: the provider
// module table, its indexes and the provider sets the look-ups hand out.
//
// Any insertion or erasure moves the elements after its position and
// invalidates every iterator and element reference. The first element is
// erased without moving the others (it is left behind, and the vector sheds
// what is left behind once that is as much as it holds), so that emptying a
// container from the front costs time in proportion to its size. A map's
// values may be move-only (the module table's values own their modules);
// erasing an entry destroys its value. Neither class is guarded; the user's
// lock guards it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

// Values in Less order, each once.
template <class T, class Less = std::less<T>>
class CvxSortedSet {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    CvxSortedSet() = default;
    CvxSortedSet(std::initializer_list<T> values) { insert(values.begin(), values.end()); }
    template <class It>
    CvxSortedSet(It first, It last) {
        insert(first, last);
    }

    const_iterator begin() const noexcept { return items_.begin() + Offset(); }
    const_iterator end() const noexcept { return items_.end(); }
    size_t size() const noexcept { return items_.size() - behind_; }
    bool empty() const noexcept { return size() == 0; }
    void reserve(size_t n) { items_.reserve(behind_ + n); }
    void clear() noexcept {
        items_.clear();
        behind_ = 0;
    }

    const_iterator find(const T& value) const {
        const auto at = std::lower_bound(begin(), end(), value, Less());
        return at != end() && !Less()(value, *at) ? at : end();
    }
    bool contains(const T& value) const { return find(value) != end(); }

    // Where value is, and whether it was added.
    std::pair<const_iterator, bool> insert(const T& value) {
        if (empty()) {
            clear();
        }
        if (items_.empty() || Less()(items_.back(), value)) {
            items_.push_back(value);  // the common case of values in order
            return {items_.end() - 1, true};
        }
        const auto at = std::lower_bound(begin(), end(), value, Less());
        if (at != end() && !Less()(value, *at)) {
            return {at, false};
        }
        return {items_.insert(at, value), true};
    }
    // Adds a range in one go: appended, sorted and merged, duplicates dropped.
    template <class It>
    void insert(It first, It last) {
        if (empty()) {
            clear();
        }
        const auto old = static_cast<std::ptrdiff_t>(items_.size());
        items_.insert(items_.end(), first, last);
        const auto live = items_.begin() + Offset();
        const auto middle = items_.begin() + old;
        if (!std::is_sorted(middle, items_.end(), Less())) {
            std::sort(middle, items_.end(), Less());
        }
        if (middle != live && middle != items_.end() && Less()(*middle, *(middle - 1))) {
            std::inplace_merge(live, middle, items_.end(), Less());
        }
        const auto same = [](const T& a, const T& b) { return !Less()(a, b) && !Less()(b, a); };
        items_.erase(std::unique(live, items_.end(), same), items_.end());
    }
    // The number of values erased, 0 or 1.
    size_t erase(const T& value) {
        const auto at = find(value);
        if (at == end()) {
            return 0;
        }
        if (at == begin()) {
            LeaveFirstBehind();
        } else {
            items_.erase(at);
        }
        return 1;
    }

    friend bool operator==(const CvxSortedSet& a, const CvxSortedSet& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::ptrdiff_t Offset() const noexcept { return static_cast<std::ptrdiff_t>(behind_); }
    // Erases the first element by leaving it behind.
    void LeaveFirstBehind() {
        ++behind_;
        if (behind_ >= items_.size() - behind_) {
            items_.erase(items_.begin(), items_.begin() + Offset());
            behind_ = 0;
        }
    }

    std::vector<T> items_;
    size_t behind_ = 0;  // elements before the first, erased but not yet shed
};

// (key, value) pairs in Less order of their keys, each key once. A key must
// not be changed through an iterator.
template <class K, class V, class Less = std::less<K>>
class CvxSortedMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() noexcept { return items_.begin() + Offset(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin() + Offset(); }
    const_iterator end() const noexcept { return items_.end(); }
    size_t size() const noexcept { return items_.size() - behind_; }
    bool empty() const noexcept { return size() == 0; }
    void reserve(size_t n) { items_.reserve(behind_ + n); }

    iterator lower_bound(const K& key) { return std::lower_bound(begin(), end(), key, KeyLess()); }
    const_iterator lower_bound(const K& key) const {
        return std::lower_bound(begin(), end(), key, KeyLess());
    }
    // The first entry whose key is above key.
    iterator upper_bound(const K& key) { return std::upper_bound(begin(), end(), key, KeyLess()); }
    iterator find(const K& key) {
        const auto at = lower_bound(key);
        return at != end() && !Less()(key, at->first) ? at : end();
    }
    const_iterator find(const K& key) const {
        const auto at = lower_bound(key);
        return at != end() && !Less()(key, at->first) ? at : end();
    }

    // find, searching forward from hint first (doubling the step until it
    // passes key): quick when keys are looked up in order, as the provider
    // sets of a cache file mostly are. Any hint in [begin, end] is valid.
    const_iterator find(const K& key, const_iterator hint) const {
        if (hint == items_.end() || Less()(key, hint->first)) {
            return find(key);
        }
        auto low = hint;
        auto high = items_.end();
        for (std::ptrdiff_t step = 1; step < items_.end() - low; step *= 2) {
            if (Less()(key, (low + step)->first)) {
                high = low + step;
                break;
            }
            low += step;
        }
        const auto at = std::lower_bound(low, high, key, KeyLess());
        return at != high && !Less()(key, at->first) ? at : items_.end();
    }

    // The entry of key, made with value built from args when there is none;
    // whether it was made.
    template <class... Args>
    std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
        if (empty()) {
            items_.clear();
            behind_ = 0;
        }
        if (items_.empty() || Less()(items_.back().first, key)) {
            // The common case of keys in order.
            items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                std::forward_as_tuple(std::forward<Args>(args)...));
            return {items_.end() - 1, true};
        }
        const auto at = lower_bound(key);
        if (at != end() && !Less()(key, at->first)) {
            return {at, false};
        }
        return {items_.emplace(at, std::piecewise_construct, std::forward_as_tuple(key),
                               std::forward_as_tuple(std::forward<Args>(args)...)),
                true};
    }
    std::pair<iterator, bool> emplace(const K& key, const V& value) {
        return try_emplace(key, value);
    }
    // value is moved from only when the entry is made.
    std::pair<iterator, bool> emplace(const K& key, V&& value) {
        return try_emplace(key, std::move(value));
    }
    V& operator[](const K& key) { return try_emplace(key).first->second; }

    // The entry after the one erased.
    iterator erase(iterator at) {
        if (at != begin()) {
            return items_.erase(at);
        }
        // Left behind, with a value that holds nothing.
        at->second = V();
        ++behind_;
        if (behind_ >= items_.size() - behind_) {
            items_.erase(items_.begin(), items_.begin() + Offset());
            behind_ = 0;
        }
        return begin();
    }
    size_t erase(const K& key) {
        const auto at = find(key);
        if (at == end()) {
            return 0;
        }
        erase(at);
        return 1;
    }

private:
    struct KeyLess {
        bool operator()(const value_type& a, const K& b) const { return Less()(a.first, b); }
        bool operator()(const K& a, const value_type& b) const { return Less()(a, b.first); }
    };

    std::ptrdiff_t Offset() const noexcept { return static_cast<std::ptrdiff_t>(behind_); }

    std::vector<value_type> items_;
    size_t behind_ = 0;  // entries before the first, erased but not yet shed
};
