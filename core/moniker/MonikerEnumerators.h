// The core's two moniker enumerators that are not built on a container: one
// over a plain array of KWIM records and one that hands out a single moniker.
#pragma once

#include <cstdint>

#include "IEnumKWIM.h"
#include "core/moniker/CKWIM.h"
#include "runtime/com/ComObject.h"

// Walks an array of monikers. Next copies from the array (vxCopyKWIM); a
// short Next still answers S_OK and only an empty one S_FALSE, which differs
// from the container enumerators on purpose. Created with
// CKWComObject<CvxpEnumKWIMOnArray>::CreateInstanceOrThrow, then Init or
// InitShared.
class CvxpEnumKWIMOnArray : public IEnumKWIM,
                            public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    // Who frees the array when the enumerator goes (only when it has no owner).
    enum OwnershipMode : uint32_t {
        kBorrowed = 0,      // nobody: the caller keeps it
        kTaskMemory = 1,    // task memory: each moniker cleared, then the block freed
        kNewKWIMArray = 2,  // new KWIM[]: each moniker cleared, then delete[]
        kNewCKWIMArray = 3  // new CKWIM[]: delete[] (destroys the elements last first)
    };

    KW_BEGIN_COM_MAP(CvxpEnumKWIMOnArray)
    KW_COM_INTERFACE_ENTRY(IEnumKWIM)
    KW_END_COM_MAP()

    CvxpEnumKWIMOnArray() = default;
    ~CvxpEnumKWIMOnArray();

    // Walks count records from begin, which this enumerator frees as mode says.
    void Init(KWIM* begin, uint32_t count, uint32_t mode);
    // Walks count records from begin, kept alive by owner: the array is never
    // freed here and owner (with a reference taken here) is released instead.
    // A previous owner is released.
    void InitShared(KWIM* begin, uint32_t count, IUnknown* owner);

    // n 0 or nothing left: fetched 0, S_FALSE. Otherwise up to n copies into
    // out[0..], fetched the number copied, S_OK. fetched may be null; out must
    // hold n valid monikers (E_POINTER when null).
    HRESULT Next(ULONG n, KWIM* out, ULONG* fetched) override;
    // S_OK when n records were left to skip; otherwise the cursor goes to the
    // end and the result is S_FALSE.
    HRESULT Skip(ULONG n) override;
    HRESULT Reset() override;
    // A new enumerator over the same array, at its start, that keeps this one
    // alive; a failed creation is thrown as a long.
    HRESULT Clone(IEnumKWIM** out) override;

private:
    void FreeArray() noexcept;

    IUnknown* owner_ = nullptr;  // keeps the array alive when set
    KWIM* begin_ = nullptr;
    KWIM* end_ = nullptr;
    KWIM* cursor_ = nullptr;
    uint32_t mode_ = kBorrowed;
};

// Hands out one moniker once (whatever n asks for) until Reset. Created with
// CKWComObject<CvxpEnumSingleKWIM>::CreateInstanceOrThrow, then Init.
class CvxpEnumSingleKWIM : public IEnumKWIM, public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    KW_BEGIN_COM_MAP(CvxpEnumSingleKWIM)
    KW_COM_INTERFACE_ENTRY(IEnumKWIM)
    KW_END_COM_MAP()

    CvxpEnumSingleKWIM() = default;

    // Takes a copy of the moniker.
    void Init(const KWIM* kwim);

    // While pending: the moniker into out[0], fetched 1, S_OK, for any n (out
    // must then not be null: E_POINTER). Afterwards: fetched 0, S_FALSE.
    HRESULT Next(ULONG n, KWIM* out, ULONG* fetched) override;
    // Only Skip(1) while pending succeeds; anything else is S_FALSE and changes
    // nothing.
    HRESULT Skip(ULONG n) override;
    HRESULT Reset() override;
    // A new enumerator holding a copy of the moniker, pending; a failed
    // creation is thrown as a long.
    HRESULT Clone(IEnumKWIM** out) override;

private:
    CKWIM kwim_;
    bool pending_ = true;
};
