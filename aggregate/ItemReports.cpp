// The aggregate item's report and support-file methods.
#include "aggregate/CvxAggregateItemUI.h"
#include "aggregate/TracedCalls.h"

namespace {

// Asks every member that answers I, in member order, through ask(interface,
// member): the first success code (S_FALSE counts), else the last failure;
// E_NOTIMPL when no member answers I. before(succeeded) runs ahead of each
// member that is asked.
template <class I, class Before, class Ask>
HRESULT FirstSuccessElseLastFailure(const CvxAggregateMembers& members, Before&& before,
                                    Ask&& ask) {
    HRESULT result = E_NOTIMPL;
    for (IUnknown* member : members.Members()) {
        CkwComPtr<I> answered(member);
        if (answered.Get() == nullptr) {
            continue;
        }
        before(SUCCEEDED(result));
        const HRESULT hr = ask(answered.Get(), member);
        if (FAILED(result)) {
            result = hr;
        }
    }
    return result;
}

}  // namespace

// Every reportable member writes into the one report; the report hears of
// each contribution after the first success before it is made.
HRESULT CvxAggregateItemUI::GenerateReport(const OLECHAR* reportURL, const OLECHAR* reportPath,
                                           uint32_t reportOptions, IvxReport* report) {
    const auto members = Snapshot();
    return FirstSuccessElseLastFailure<IvxReportable>(
        *members,
        [&](bool succeeded) {
            if (succeeded && report != nullptr) {
                report->ReportMethod9();
            }
        },
        [&](IvxReportable* reportable, IUnknown* member) {
            return Traced<vxTrace::GenerateReport>(reportable, reportURL, reportPath, reportOptions,
                                                   report, member);
        });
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

// Every member with IvxTechSupport lists its files.
HRESULT CvxAggregateItemUI::GetSupportFileListing(const OLECHAR* systemIP,
                                                  IvxTechSupportFiles* supportFiles) {
    const auto members = Snapshot();
    return FirstSuccessElseLastFailure<IvxTechSupport>(
        *members, [](bool) {},
        [&](IvxTechSupport* support, IUnknown* member) {
            return Traced<vxTrace::GetSupportFileListing>(support, systemIP, supportFiles, member);
        });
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
