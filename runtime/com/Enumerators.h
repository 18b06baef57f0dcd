// Enumerator objects over standard containers: the shared template and its
// object and item-UI attribute forms (CvxpEnumUnknownOnSTL,
// CvxpEnumItemUIAttributeOnSTL). The moniker form is built on the same
// template in core/CvxpEnumKWIMOnSTL.h.
#pragma once

#include <cstdint>
#include <utility>

#include "IvxEnumItemUIAttributes.h"
#include "IvxEnumUnknown.h"
#include "IvxItemUIAttribute.h"
#include "runtime/com/ComObject.h"

// The part every form shares. Derived is the form (it holds the interface
// map), Interface its enumerator interface, Extractor hands one element of
// Container out into an Element.
//
// Ownership: an enumerator with an owner keeps a reference to it, never
// deletes the container and releases the owner when it goes; one without an
// owner deletes the container when it owns it (see each form's Init). Clones
// share the container and keep their source alive as their owner.
//
// No lock: one caller uses an enumerator at a time.
template <class Derived, class Interface, class Container, class Extractor, class Element>
class CvxpEnumOnSTLImpl : public Interface, public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    using iterator = typename Container::const_iterator;

    CvxpEnumOnSTLImpl() = default;
    ~CvxpEnumOnSTLImpl() {
        if (ownsContainer_) {
            delete container_;
        }
        if (owner_ != nullptr) {
            owner_->Release();
        }
    }

    // Up to n elements into out[0..n-1] from the cursor. n 0 gives S_OK and
    // the cursor at the end S_FALSE, both with *fetched 0; otherwise *fetched
    // is the number handed out, with S_OK when it is n and S_FALSE when the
    // end came first. fetched may be null.
    HRESULT Next(ULONG n, Element* out, ULONG* fetched) override {
        ULONG given = 0;
        if (n > 0 && cursor_ != end_) {
            if (out == nullptr) {
                return E_POINTER;
            }
            for (; given < n && cursor_ != end_; ++given, ++cursor_) {
                Extractor::Extract(&out[given], *cursor_);
            }
        }
        if (fetched != nullptr) {
            *fetched = given;
        }
        return given == n ? S_OK : S_FALSE;
    }

    // Moves the cursor n elements: S_OK when it could (n 0 included), S_FALSE
    // with the cursor at the end when the end came first.
    HRESULT Skip(ULONG n) override {
        ULONG skipped = 0;
        for (; skipped < n && cursor_ != end_; ++skipped) {
            ++cursor_;
        }
        return skipped == n ? S_OK : S_FALSE;
    }

    HRESULT Reset() override {
        cursor_ = begin_;
        return S_OK;
    }

    // A new enumerator over the same container, starting at its first
    // element, with this one as its owner. A failed creation is thrown as a
    // long.
    HRESULT Clone(Interface** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        CkwComPtr<IUnknown> self;
        void* unknown = nullptr;
        this->QueryInterface(IID_IUnknown, &unknown);
        self.Attach(static_cast<IUnknown*>(unknown));
        CKWComObject<Derived>* clone = CKWComObject<Derived>::CreateInstanceOrThrow();
        clone->Init(container_, self.Get());
        *out = clone;
        return S_OK;
    }

    // Enumerates container, kept alive by owner (a reference is taken; null
    // allowed); a previous owner is released. Whether the enumerator then
    // owns the container is the form's rule (Derived::kOwnsWithoutOwner).
    void Init(Container* container, IUnknown* owner) {
        SetUp(container, owner, owner == nullptr && Derived::kOwnsWithoutOwner);
    }

protected:
    void SetUp(Container* container, IUnknown* owner, bool owns) {
        CkwComAddRef(owner);
        if (owner_ != nullptr) {
            owner_->Release();
        }
        owner_ = owner;
        if (ownsContainer_ && container_ != container) {
            delete container_;
        }
        container_ = container;
        ownsContainer_ = owns;
        begin_ = container->begin();
        end_ = container->end();
        cursor_ = begin_;
    }

private:
    IUnknown* owner_ = nullptr;  // one reference, or null
    Container* container_ = nullptr;
    bool ownsContainer_ = false;
    iterator begin_{};
    iterator end_{};
    iterator cursor_{};
};

// Hands out the object pointer with a reference added.
template <class Container>
struct CvxpStdUnknownExtractor {
    static void Extract(IUnknown** out, IUnknown* const& element) { *out = CkwComAddRef(element); }
};

// An enumerator of objects (IvxEnumUnknown) over a heap vector of
// IUnknown pointers, which holds no references of its own.
template <class Container, class Extractor = CvxpStdUnknownExtractor<Container>>
class CvxpEnumUnknownOnSTL
    : public CvxpEnumOnSTLImpl<CvxpEnumUnknownOnSTL<Container, Extractor>, IvxEnumUnknown,
                               Container, Extractor, IUnknown*> {
public:
    // Without an owner the enumerator deletes the container.
    static constexpr bool kOwnsWithoutOwner = true;

    KW_BEGIN_COM_MAP(CvxpEnumUnknownOnSTL)
    KW_COM_INTERFACE_ENTRY(IvxEnumUnknown)
    KW_END_COM_MAP()

    using CvxpEnumOnSTLImpl<CvxpEnumUnknownOnSTL, IvxEnumUnknown, Container, Extractor,
                            IUnknown*>::Init;
    // Takes over a heap container.
    void Init(Container* container) { Init(container, nullptr); }
};

// Hands out the element's answer for the attribute interface, or null when
// it has none.
template <class Container>
struct CvxpStdItemUIAttributeExtractor {
    static void Extract(IvxItemUIAttribute** out, const typename Container::value_type& element) {
        IUnknown* object = element.m_T.Get();
        *out = CkwComQI<IvxItemUIAttribute>(IID_IvxItemUIAttribute, object);
    }
};

// An enumerator of item-UI attributes (IvxEnumItemUIAttributes) over a heap
// vector of CkwAdapt<CkwComPtr<IvxItemUIAttribute>>, whose elements hold
// their references. An element that does not answer the attribute interface
// is handed out as null and still counted.
template <class Container, class Extractor = CvxpStdItemUIAttributeExtractor<Container>>
class CvxpEnumItemUIAttributeOnSTL
    : public CvxpEnumOnSTLImpl<CvxpEnumItemUIAttributeOnSTL<Container, Extractor>,
                               IvxEnumItemUIAttributes, Container, Extractor, IvxItemUIAttribute*> {
public:
    static constexpr bool kOwnsWithoutOwner = true;

    KW_BEGIN_COM_MAP(CvxpEnumItemUIAttributeOnSTL)
    KW_COM_INTERFACE_ENTRY(IvxEnumItemUIAttributes)
    KW_END_COM_MAP()

    using CvxpEnumOnSTLImpl<CvxpEnumItemUIAttributeOnSTL, IvxEnumItemUIAttributes, Container,
                            Extractor, IvxItemUIAttribute*>::Init;
    void Init(Container* container) { Init(container, nullptr); }
};
