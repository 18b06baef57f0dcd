// The moniker enumerator over a standard container of CKWIM values
// (std::vector<CKWIM> or std::set<CKWIM>), on the shared enumerator template.
#pragma once

#include "IEnumKWIM.h"
#include "core/moniker/CKWIM.h"
#include "runtime/com/Enumerators.h"

// Copies the moniker deeply into the caller's record, freeing what that
// record held: the caller hands in valid (at least cleared) monikers.
template <class Container>
struct CvxpStdKWIMExtractor {
    static void Extract(KWIM* out, const CKWIM& element) { vxCopyKWIM(out, &element); }
};

// Monikers in container order (a set's order is vxCompareKWIM). The
// enumerator deletes its container only when it was set up with InitOwning.
template <class Container, class Extractor = CvxpStdKWIMExtractor<Container>>
class CvxpEnumKWIMOnSTL : public CvxpEnumOnSTLImpl<CvxpEnumKWIMOnSTL<Container, Extractor>,
                                                   IEnumKWIM, Container, Extractor, KWIM> {
    using Impl = CvxpEnumOnSTLImpl<CvxpEnumKWIMOnSTL, IEnumKWIM, Container, Extractor, KWIM>;

public:
    // Init (container, owner) borrows the container, with or without owner.
    static constexpr bool kOwnsWithoutOwner = false;

    KW_BEGIN_COM_MAP(CvxpEnumKWIMOnSTL)
    KW_COM_INTERFACE_ENTRY(IEnumKWIM)
    KW_END_COM_MAP()

    using Impl::Init;
    // Takes over a heap container, deleted (its monikers cleared) with the
    // enumerator.
    void InitOwning(Container* container) { this->SetUp(container, nullptr, true); }
};
