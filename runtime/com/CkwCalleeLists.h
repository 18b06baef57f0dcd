// CkwCalleeLists<I, K>: K lists of interface pointers, each entry holding one
// reference, in one allocation sized to its entries. It is the value that
// the relays and the site publish through Tessel::CkwSnapshot (whose rules
// are in runtime/sync/CkwSnapshot.h): never changed once published; a change
// builds a successor that takes over the references of the entries it keeps,
// so that the replaced value owns only the entries that were dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

#include "runtime/com/ComObject.h"
#include "runtime/sync/CkwSnapshot.h"

// The hand-over of references from a replaced value to its successor: each
// entry of to that does not own its reference yet (one it copied, not one
// it added) takes over the ownership of the next owned entry of from with
// the same key, so kept entries must appear in to in from's order. Key
// gives an entry's callee.
template <class E, class Key>
void CkwTakeOverReferences(std::span<const E> from, bool* fromOwned, std::span<const E> to,
                           bool* toOwned, Key&& key) noexcept {
    size_t i = 0;
    for (size_t j = 0; j < to.size(); ++j) {
        if (toOwned[j]) {
            continue;  // added
        }
        while (key(from[i]) != key(to[j]) || !fromOwned[i]) {
            ++i;
        }
        fromOwned[i++] = false;
        toOwned[j] = true;
    }
}

template <class I, size_t K>
class alignas(void*) CkwCalleeLists {
public:
    using Cell = Tessel::CkwSnapshot<CkwCalleeLists>;
    using Added = std::array<CkwComPtr<I>, K>;

    // A successor in the making. Until it is published it owns only the
    // added entries, so that dropping it changes nothing.
    class Next {
    public:
        // Makes the successor current in cell; from's kept entries hand
        // their references over to it. The replaced value goes at once when
        // no reader holds it if it dropped an entry, later otherwise.
        void Publish(Cell& cell) && {
            if (value_ != nullptr && from_ != nullptr) {
                value_->TakeOverFrom(*from_);
            }
            cell.Publish(std::move(value_),
                         dropped_ ? Tessel::CkwRetire::kPrompt : Tessel::CkwRetire::kDeferred);
        }

    private:
        friend class CkwCalleeLists;
        std::unique_ptr<CkwCalleeLists> value_;  // null when every list is empty
        const CkwCalleeLists* from_ = nullptr;
        bool dropped_ = false;
    };

    // The drop of Make that keeps every entry.
    static constexpr auto kKeepAll = [](size_t, size_t) { return false; };

    // from's lists (null: empty ones) without the entries for which
    // drop(k, i) answers true, then added[k] appended to list k; the added
    // references are taken over, null ones skipped.
    template <class Drop>
    static Next Make(const CkwCalleeLists* from, Drop&& drop, Added& added) {
        Next next;
        next.from_ = from;
        std::array<uint32_t, K + 1> start{};
        uint32_t total = 0;
        for (size_t k = 0; k < K; ++k) {
            start[k] = total;
            const std::span<I* const> old = from != nullptr ? from->List(k) : std::span<I* const>();
            for (size_t i = 0; i < old.size(); ++i) {
                if (drop(k, i)) {
                    next.dropped_ = true;
                } else {
                    ++total;
                }
            }
            total += added[k] != nullptr ? 1 : 0;
        }
        start[K] = total;
        if (total == 0) {
            return next;
        }
        void* memory = ::operator new(sizeof(CkwCalleeLists) + total * (sizeof(I*) + 1));
        next.value_.reset(new (memory) CkwCalleeLists(start));
        CkwCalleeLists& value = *next.value_;
        for (size_t k = 0; k < K; ++k) {
            uint32_t at = start[k];
            const std::span<I* const> old = from != nullptr ? from->List(k) : std::span<I* const>();
            for (size_t i = 0; i < old.size(); ++i) {
                if (!drop(k, i)) {
                    value.Entries()[at] = old[i];
                    value.Owned()[at++] = false;  // handed over when published
                }
            }
            if (added[k] != nullptr) {
                value.Entries()[at] = added[k].Detach();
                value.Owned()[at] = true;
            }
        }
        return next;
    }

    ~CkwCalleeLists() {
        for (uint32_t i = start_[K]; i-- > 0;) {
            if (Owned()[i]) {
                Entries()[i]->Release();
            }
        }
    }
    CkwCalleeLists(const CkwCalleeLists&) = delete;
    CkwCalleeLists& operator=(const CkwCalleeLists&) = delete;
    static void operator delete(void* p) { ::operator delete(p); }

    std::span<I* const> List(size_t k) const {
        return {Entries() + start_[k], start_[k + 1] - start_[k]};
    }

private:
    explicit CkwCalleeLists(const std::array<uint32_t, K + 1>& start) {
        for (size_t k = 0; k <= K; ++k) {
            start_[k] = start[k];
        }
    }

    I** Entries() const { return reinterpret_cast<I**>(const_cast<CkwCalleeLists*>(this) + 1); }
    // Which entries this value releases; written by the writer only (a
    // reader never looks at them), so a published value may change them.
    bool* Owned() const { return reinterpret_cast<bool*>(Entries() + start_[K]); }

    // Takes over the references of from's entries that this value copied
    // (the entries it did not add), list by list in order.
    void TakeOverFrom(const CkwCalleeLists& from) noexcept {
        for (size_t k = 0; k < K; ++k) {
            CkwTakeOverReferences(from.List(k), from.Owned() + from.start_[k], List(k),
                                  Owned() + start_[k], [](I* entry) { return entry; });
        }
    }

    uint32_t start_[K + 1];  // list k is entries [start_[k], start_[k + 1])
    // Followed by the entries (I*) and one ownership flag per entry.
};
