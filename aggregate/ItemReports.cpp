// The aggregate item's report and support-file methods.
#include "aggregate/CvxAggregateItemUI.h"
#include "aggregate/TracedCalls.h"

// The report merge is not built yet.
HRESULT CvxAggregateItemUI::GenerateReport(const OLECHAR*, const OLECHAR*, uint32_t, IvxReport*) {
    return E_NOTIMPL;
}

HRESULT CvxAggregateItemUI::GetDisplayName(OLECHAR** name) {
    if (name == nullptr) {
        return E_POINTER;
    }
    CkwComPtr<IvxReportable> primary(Snapshot()->First());
    return primary.Get() != nullptr ? Traced<vxTrace::GetDisplayName>(primary.Get(), name) : E_FAIL;
}

HRESULT CvxAggregateItemUI::GetDisplayIcon(vxIconType type, void** icon) {
    if (icon == nullptr) {
        return E_POINTER;
    }
    CkwComPtr<IvxReportable> primary(Snapshot()->First());
    return primary.Get() != nullptr ? Traced<vxTrace::GetDisplayIcon>(primary.Get(), type, icon)
                                    : E_FAIL;
}

// Every member with IvxTechSupport is asked: the first success code, else the
// last failure.
HRESULT CvxAggregateItemUI::GetSupportFileListing(const OLECHAR* systemIP,
                                                  IvxTechSupportFiles* supportFiles) {
    const auto members = Snapshot();
    bool succeeded = false;
    HRESULT firstSuccess = S_OK;
    HRESULT lastFailure = E_NOTIMPL;
    for (IUnknown* member : members->Members()) {
        CkwComPtr<IvxTechSupport> support(member);
        if (support.Get() == nullptr) {
            continue;
        }
        const HRESULT hr =
            Traced<vxTrace::GetSupportFileListing>(support.Get(), systemIP, supportFiles, member);
        if (FAILED(hr)) {
            lastFailure = hr;
        } else if (!succeeded) {
            succeeded = true;
            firstSuccess = hr;
        }
    }
    return succeeded ? firstSuccess : lastFailure;
}

// S_OK at the first member that answers S_OK, else the last asked member's
// result.
HRESULT CvxAggregateItemUI::CreateSupportFile(const OLECHAR* systemIP, const OLECHAR* fileName,
                                              const OLECHAR* targetPath,
                                              OLECHAR** createdFileName) {
    const auto members = Snapshot();
    HRESULT result = E_NOTIMPL;
    for (IUnknown* member : members->Members()) {
        CkwComPtr<IvxTechSupport> support(member);
        if (support.Get() == nullptr) {
            continue;
        }
        result = Traced<vxTrace::CreateSupportFile>(support.Get(), systemIP, fileName, targetPath,
                                                    createdFileName, member);
        if (result == S_OK) {
            return S_OK;
        }
    }
    return result;
}
