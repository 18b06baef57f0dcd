// The component-object runtime: interface maps and the one lookup routine,
// reference counting under the process-wide reference-count lock, the object
// templates (CKWComObject, CKWComPolyObject, CKWComContainedObject) and the
// small interface-pointer utilities.
//
// A class T lists its interfaces in a map (KW_BEGIN_COM_MAP ... KW_END_COM_MAP)
// and derives first from its primary interface, then from
// CKWComObjectRootEx<model>, then from its further interfaces in map order.
// T leaves QueryInterface, AddRef and Release to the wrapper it is created
// as, normally CKWComObject<T>.
//
// Lock order: a caller may hold any lock when it changes a count, but no lock
// is ever taken while the reference-count lock is held (it guards one change
// of one count). The core's singleton lock is taken before it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <type_traits>
#include <utility>

#include "Unknown.h"

// A failed HRESULT leaves the throwing factories and utilities as a C++ long
// holding the (sign-extended) value; catch exactly long and convert back with
// static_cast<HRESULT>.
[[noreturn]] inline void KWThrowHResult(HRESULT hr) { throw static_cast<long>(hr); }

// ---------------------------------------------------------------------------
// Interface maps

// Entry function of a function row: receives the object's start, the
// requested IID, the out pointer and the row's offset field.
using KWComEntryFunc = HRESULT (*)(void* object, REFIID iid, void** out, uintptr_t offset);

// One row of a map. func is KW_COM_ENTRY_END (the map ends), KW_COM_ENTRY_PLAIN
// (the interface lies at object + offset) or an entry function's address. A
// null piid matches every request (a catch-all row, always a function row).
struct KWComInterfaceEntry {
    const IID* piid;
    uintptr_t offset;
    uintptr_t func;
};

inline constexpr uintptr_t KW_COM_ENTRY_END = 0;
inline constexpr uintptr_t KW_COM_ENTRY_PLAIN = 1;

inline uintptr_t KWComEntryFunction(KWComEntryFunc f) { return reinterpret_cast<uintptr_t>(f); }

// Byte distance from the start of a Derived to its Base subobject. Computed on
// a made-up address, as no object exists when a map is built; the cast is a
// fixed adjustment for non-virtual bases.
template <class Base, class Derived>
__attribute__((no_sanitize("undefined"))) uintptr_t KWOffsetOfClass() {
    constexpr uintptr_t kProbe = 0x1000;
    return reinterpret_cast<uintptr_t>(static_cast<Base*>(reinterpret_cast<Derived*>(kProbe))) -
           kProbe;
}

// True for both byte forms of IID_IUnknown: {00000000-0000-0000-C000-000000000046}
// and the form whose bytes 8 to 11 are 00 C0 00 00.
bool KWIsIUnknownIID(REFIID iid);

// The map of a class: a static function _GetEntries returning its rows. Row
// 0 must be a plain row; it is the interface that serves as the object's
// IUnknown.
#define KW_BEGIN_COM_MAP(Class)                       \
    using _KWComMapClass = Class;                     \
    static const KWComInterfaceEntry* _GetEntries() { \
        static const KWComInterfaceEntry kEntries[] = {
// A plain row for interface I, a base of the class.
#define KW_COM_INTERFACE_ENTRY(I) \
    {&KW_IIDOF(I), KWOffsetOfClass<I, _KWComMapClass>(), KW_COM_ENTRY_PLAIN},
// A plain row answering iid with the base I.
#define KW_COM_INTERFACE_ENTRY_IID(iid, I) \
    {&(iid), KWOffsetOfClass<I, _KWComMapClass>(), KW_COM_ENTRY_PLAIN},
// A plain row for I reached through the base Via (where I is ambiguous).
#define KW_COM_INTERFACE_ENTRY2(I, Via) \
    {&KW_IIDOF(I), KWOffsetOfClass<Via, _KWComMapClass>(), KW_COM_ENTRY_PLAIN},
// A function row for iid.
#define KW_COM_INTERFACE_ENTRY_FUNC(iid, offset, func) \
    {&(iid), static_cast<uintptr_t>(offset), KWComEntryFunction(func)},
// A catch-all function row.
#define KW_COM_INTERFACE_ENTRY_FUNC_BLIND(offset, func) \
    {nullptr, static_cast<uintptr_t>(offset), KWComEntryFunction(func)},
#define KW_END_COM_MAP()             \
    { nullptr, 0, KW_COM_ENTRY_END } \
    }                                \
    ;                                \
    return kEntries;                 \
    }

// ---------------------------------------------------------------------------
// The reference-count lock, CKWComRefCountLock (runtime/com/CKWMutex.h): one
// CKWMutex, taken and released inside CKWComMultiThreadModelNoCS::Increment
// and Decrement.

// ---------------------------------------------------------------------------
// Threading models. Both abort on a broken count: Increment at -1 and
// Decrement below 1. Each returns the new value.

struct CKWComMultiThreadModelNoCS {
    static int32_t Increment(int32_t* count);
    static int32_t Decrement(int32_t* count);
};

struct CKWComSingleThreadModel {
    static int32_t Increment(int32_t* count);
    static int32_t Decrement(int32_t* count);
};

// ---------------------------------------------------------------------------
// Object roots

class CKWComObjectRootBase {
public:
    CKWComObjectRootBase() : refCount_(0) {}
    CKWComObjectRootBase(const CKWComObjectRootBase&) = delete;
    CKWComObjectRootBase& operator=(const CKWComObjectRootBase&) = delete;

    // The lookup of every object: object is the start of the class whose map
    // entries is. A null out gives E_POINTER; otherwise *out is cleared and
    // receives the interface with one reference added. A null object or a map
    // whose row 0 is not plain stops the process.
    static HRESULT InternalQueryInterface(void* object, const KWComInterfaceEntry* entries,
                                          REFIID iid, void** out);

    // Hook run by the wrapper before the destructor, with the count held at 1.
    void FinalRelease() {}

protected:
    // A contained object (CKWComContainedObject) keeps its controlling
    // IUnknown in the place of the count.
    union {
        int32_t refCount_;
        IUnknown* outerUnknown_;
    };
};

template <class ThreadModel>
class CKWComObjectRootEx : public CKWComObjectRootBase {
public:
    using ThreadModelType = ThreadModel;

    ULONG InternalAddRef() { return static_cast<ULONG>(ThreadModel::Increment(&refCount_)); }
    ULONG InternalRelease() { return static_cast<ULONG>(ThreadModel::Decrement(&refCount_)); }
};

// ---------------------------------------------------------------------------
// Interface-pointer utilities

// p's answer for iid, or null when p is null or the lookup fails (any success
// code, S_FALSE included, gives the pointer).
template <class T>
T* CkwComQI(REFIID iid, IUnknown* p) {
    if (p == nullptr) {
        return nullptr;
    }
    void* out = nullptr;
    if (FAILED(p->QueryInterface(iid, &out))) {
        return nullptr;
    }
    return static_cast<T*>(out);
}

template <class T>
T* CkwComAddRef(T* p) {
    if (p != nullptr) {
        p->AddRef();
    }
    return p;
}

// p's answer for iid; a null p throws E_FAIL and a failed lookup its HRESULT,
// as a long.
template <class T>
T* CkwComQIThrow(REFIID iid, IUnknown* p) {
    if (p == nullptr) {
        KWThrowHResult(E_FAIL);
    }
    void* out = nullptr;
    const HRESULT hr = p->QueryInterface(iid, &out);
    if (FAILED(hr)) {
        KWThrowHResult(hr);
    }
    return static_cast<T*>(out);
}

// Holds one reference to an interface pointer.
template <class T>
class CkwComPtr {
public:
    CkwComPtr() = default;
    // Adds a reference of its own.
    CkwComPtr(T* p) : p_(CkwComAddRef(p)) {}  // NOLINT(google-explicit-constructor)
    // Another interface of an object: looked up with CkwComQI.
    template <class U>
    requires(!std::is_convertible_v<U*, T*>) explicit CkwComPtr(U* p)
        : p_(CkwComQI<T>(KW_IIDOF(T), p)) {}
    CkwComPtr(const CkwComPtr& other) : p_(CkwComAddRef(other.p_)) {}
    CkwComPtr(CkwComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~CkwComPtr() { Reset(); }

    CkwComPtr& operator=(const CkwComPtr& other) {
        CkwComPtr(other).Swap(*this);
        return *this;
    }
    CkwComPtr& operator=(CkwComPtr&& other) noexcept {
        CkwComPtr(std::move(other)).Swap(*this);
        return *this;
    }

    T* Get() const { return p_; }
    operator T*() const { return p_; }  // NOLINT(google-explicit-constructor)
    T* operator->() const { return p_; }

    // Takes over a reference that the caller owns.
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) {
            p->Release();
        }
    }
    void Swap(CkwComPtr& other) noexcept { std::swap(p_, other.p_); }

private:
    T* p_ = nullptr;
};

// Lets a holder live in standard containers whatever its address operator
// does: the container sees a plain value.
template <class T>
class CkwAdapt {
public:
    CkwAdapt() = default;
    CkwAdapt(const T& value) : m_T(value) {}        // NOLINT(google-explicit-constructor)
    CkwAdapt(T&& value) : m_T(std::move(value)) {}  // NOLINT(google-explicit-constructor)

    operator T&() { return m_T; }              // NOLINT(google-explicit-constructor)
    operator const T&() const { return m_T; }  // NOLINT(google-explicit-constructor)

    T m_T;
};

// ---------------------------------------------------------------------------
// Object templates

// The end of an object whose count its caller holds at 1: runs root's
// FinalRelease, then deletes object also when FinalRelease throws; that
// exception then goes on to the caller.
template <class Object, class Root>
void KWComFinalReleaseAndDelete(Object* object, Root& root) {
    std::exception_ptr failure;
    try {
        root.FinalRelease();
    } catch (...) {
        failure = std::current_exception();
    }
    delete object;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The concrete heap object around T. Its QueryInterface, AddRef and Release
// take the first three slots of every interface table of T.
template <class T>
class CKWComObject final : public T {
public:
    CKWComObject() = default;
    virtual ~CKWComObject() = default;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        return CKWComObjectRootBase::InternalQueryInterface(static_cast<T*>(this), T::_GetEntries(),
                                                            iid, out);
    }
    ULONG AddRef() override { return this->InternalAddRef(); }
    // The release that brings the count to 0 destroys the object.
    ULONG Release() override;

    // A new object with count 0 (the caller owns no reference yet), or
    // E_OUTOFMEMORY with *out null when allocation or T's constructor throws
    // anything. out must not be null.
    static HRESULT CreateInstance(CKWComObject<T>** out);
    // A new object with count 1; a failure is thrown as a long.
    static CKWComObject<T>* CreateInstanceOrThrow();

private:
    // Holds the count at 1 so that references taken and dropped during the
    // final release cannot start a second destruction, runs FinalRelease,
    // then destroys and frees the object also when FinalRelease throws; its
    // exception then goes on to the caller of Release.
    static void Destroy(CKWComObject<T>* p);
};

template <class T>
ULONG CKWComObject<T>::Release() {
    const ULONG count = this->InternalRelease();
    if (count == 0) {
        Destroy(this);
    }
    return count;
}

template <class T>
HRESULT CKWComObject<T>::CreateInstance(CKWComObject<T>** out) {
    if (out == nullptr) {
        std::abort();
    }
    CKWComObject<T>* p = nullptr;
    try {
        p = new CKWComObject<T>();
    } catch (...) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    if (p->refCount_ != 0) {
        std::abort();  // the constructor kept a reference to itself
    }
    *out = p;
    return S_OK;
}

template <class T>
CKWComObject<T>* CKWComObject<T>::CreateInstanceOrThrow() {
    CKWComObject<T>* p = nullptr;
    const HRESULT hr = CreateInstance(&p);
    if (FAILED(hr)) {
        KWThrowHResult(hr);
    }
    p->AddRef();
    return p;
}

template <class T>
void CKWComObject<T>::Destroy(CKWComObject<T>* p) {
    p->refCount_ = 1;
    KWComFinalReleaseAndDelete(p, *p);
}

// The contained part of a CKWComPolyObject: T, whose AddRef and Release go to
// the controlling object (the outer object, or the poly object itself when it
// stands alone).
template <class T>
class CKWComContainedObject final : public T {
public:
    CKWComContainedObject(IUnknown* controller, IUnknown* ownUnknown) : ownUnknown_(ownUnknown) {
        this->outerUnknown_ = controller;
    }
    virtual ~CKWComContainedObject() = default;

    // The controlling object answers first; when it fails and it is an outer
    // object, T's own map answers; otherwise its failure is the result.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        const HRESULT hr = this->outerUnknown_->QueryInterface(iid, out);
        if (SUCCEEDED(hr) || this->outerUnknown_ == ownUnknown_) {
            return hr;
        }
        return CKWComObjectRootBase::InternalQueryInterface(static_cast<T*>(this), T::_GetEntries(),
                                                            iid, out);
    }
    ULONG AddRef() override { return this->outerUnknown_->AddRef(); }
    ULONG Release() override { return this->outerUnknown_->Release(); }

    IUnknown* GetControllingUnknown() const { return this->outerUnknown_; }

private:
    IUnknown* const ownUnknown_;  // the poly object around this one
};

// An object that can stand alone or be aggregated by an outer object: its own
// IUnknown and count, then the contained T.
template <class T>
class CKWComPolyObject final : public IUnknown {
public:
    explicit CKWComPolyObject(IUnknown* outer)
        : contained_(outer != nullptr ? outer : this, this) {}
    virtual ~CKWComPolyObject() = default;

    // IUnknown (either byte form) is this object; everything else comes from
    // T's map, starting at the contained object.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (KWIsIUnknownIID(iid)) {
            AddRef();
            *out = static_cast<IUnknown*>(this);
            return S_OK;
        }
        return CKWComObjectRootBase::InternalQueryInterface(static_cast<T*>(&contained_),
                                                            T::_GetEntries(), iid, out);
    }
    ULONG AddRef() override {
        return static_cast<ULONG>(CKWComMultiThreadModelNoCS::Increment(&refCount_));
    }
    ULONG Release() override {
        const int32_t count = CKWComMultiThreadModelNoCS::Decrement(&refCount_);
        if (count == 0) {
            Destroy(this);
        }
        return static_cast<ULONG>(count);
    }

    // Creates the object; unknownOut (not null) receives its IUnknown with
    // count 1. Returns the contained T. Allocation and construction failures
    // propagate as their exceptions.
    static T* CreateInstance(IUnknown* outer, IUnknown** unknownOut);

private:
    static void Destroy(CKWComPolyObject<T>* p);

    int32_t refCount_ = 0;
    CKWComContainedObject<T> contained_;
};

template <class T>
T* CKWComPolyObject<T>::CreateInstance(IUnknown* outer, IUnknown** unknownOut) {
    auto* p = new CKWComPolyObject<T>(outer);
    // A reference taken and dropped with the raw count operations: the object
    // must be left at 0 and not destroyed.
    CKWComMultiThreadModelNoCS::Increment(&p->refCount_);
    if (CKWComMultiThreadModelNoCS::Decrement(&p->refCount_) != 0) {
        std::abort();
    }
    *unknownOut = CkwComQIThrow<IUnknown>(IID_IUnknown, p);
    return &p->contained_;
}

template <class T>
void CKWComPolyObject<T>::Destroy(CKWComPolyObject<T>* p) {
    p->refCount_ = 1;
    KWComFinalReleaseAndDelete(p, p->contained_);
}
