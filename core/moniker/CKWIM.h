// Item monikers inside the core: the owning value class CKWIM and the helpers
// that clear, copy, compare, complete, fill and print KWIM records.
#pragma once

#include <cstdint>
#include <type_traits>

#include "IvxsObject.h"
#include "KWIM.h"
#include "kw/zul/StringBase.h"

// {01FB7F2C-69E3-4DBC-B3DB-5BD35B8B6F76}: the type of a moniker that has none.
inline constexpr GUID vxDefaultTypeGUID = {
    0x01FB7F2C, 0x69E3, 0x4DBC, {0xB3, 0xDB, 0x5B, 0xD3, 0x5B, 0x8B, 0x6F, 0x76}};

// {029EEF3E-A196-445D-855E-76454BD8237F}: the type of the well-known objects.
inline constexpr GUID vxWellKnownObjectTypeGUID = {
    0x029EEF3E, 0xA196, 0x445D, {0x85, 0x5E, 0x76, 0x45, 0x4B, 0xD8, 0x23, 0x7F}};

// Sets the cleared values (cbSize KWIM_CBSIZE, everything else empty) without
// freeing anything: for records whose fields are not yet valid.
void vxInitKWIM(KWIM* k) noexcept;

// Frees host and extra, then sets the cleared values.
void vxClearKWIM(KWIM* k) noexcept;

// Deep copy into an existing, valid moniker, whose cbSize is kept. An empty
// host becomes null. When no task memory is left the host or the further
// GUIDs are left out (null, count 0) and the copy goes on. A further-GUID
// count whose byte size does not fit the allocator's size type throws
// OutOfRange before dst is touched. Copying a moniker onto itself does
// nothing.
void vxCopyKWIM(KWIM* dst, const KWIM* src);

// The moniker order: secondary, then primary (both in the GUID order of
// kw::zul::CompareGuid), then host (null and empty first,
// otherwise without regard to case), then number. cbSize and the further
// GUIDs take no part. Negative, 0 or positive.
int32_t vxCompareKWIM(const KWIM* a, const KWIM* b);

// Fills a cleared or partly filled moniker from a configuration-store object:
// nothing when out already has a type; else the default type, and with an
// object its ID, the IDs of its linked objects as further GUIDs and, while out
// has no host, the name of its system unless that is the local system. The
// first failure of the object's ID and link operations is returned; what was
// filled before it stays.
HRESULT vxFillKWIMFromItem(KWIM* out, IvxsObject* object);

// A moniker without a type gets the default type, or E_FAIL when refuse is
// set; one with a type is left alone (S_OK).
HRESULT vxApplyDefaultTypeGUID(KWIM* k, bool refuse);

// A moniker whose primary is one of the sixteen well-known IDs gets the
// well-known-object type (S_OK); any other is left alone (E_FAIL).
HRESULT vxApplyDefaultSecondaryProvider(KWIM* k);

// The text form "KWIM::52~~host~~{primary}~~number~~{secondary}~~{extra}...",
// empty fields for a null host, null GUIDs and number 0. Always true.
bool vxKWIMToString(const KWIM* k, kw::zul::String& out);

// Reads the text form into out, which is cleared first. False, with out
// cleared, when "KWIM::", the size 52 or one of the four field separators is
// missing; GUID fields that do not parse read as the null GUID, and number
// fields without a decimal number of 32 bits as 0.
bool vxStringToKWIM(const wchar_t* text, KWIM* out);

// The owning form of a moniker: the same record, owning its host and further
// GUIDs, copied deeply, and ordered by vxCompareKWIM so that it keys standard
// sets and maps. A CKWIM* may be handed on as a KWIM*.
class CKWIM : public KWIM {
public:
    CKWIM() noexcept { vxInitKWIM(this); }
    CKWIM(const KWIM& src) : CKWIM() { vxCopyKWIM(this, &src); }
    CKWIM(const CKWIM& src) : CKWIM() { vxCopyKWIM(this, &src); }
    // Take over the other's host and further GUIDs, leaving it cleared; like
    // the copies they keep the cbSize rule (52 for a new moniker, the target's
    // own on assignment).
    CKWIM(CKWIM&& src) noexcept;
    ~CKWIM() { vxClearKWIM(this); }

    CKWIM& operator=(const KWIM& src) {
        vxCopyKWIM(this, &src);
        return *this;
    }
    CKWIM& operator=(const CKWIM& src) {
        vxCopyKWIM(this, &src);
        return *this;
    }
    CKWIM& operator=(CKWIM&& src) noexcept;

    friend bool operator<(const CKWIM& a, const CKWIM& b) { return vxCompareKWIM(&a, &b) < 0; }
};

static_assert(sizeof(CKWIM) == sizeof(KWIM) && std::is_standard_layout_v<CKWIM>,
              "a CKWIM array is a KWIM array");

// The moniker order of CKWIM keys, transparent: a map keyed by CKWIM with it
// is searched with a plain KWIM record, without copying it into a key first.
struct CKWIMLess {
    using is_transparent = void;
    bool operator()(const KWIM& a, const KWIM& b) const { return vxCompareKWIM(&a, &b) < 0; }
};
