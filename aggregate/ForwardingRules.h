// The walks that combine members' results: each visits the list's non-null
// elements in member order and calls call(member) for each it reaches.
#pragma once

#include "vxTypes.h"

namespace vxForwarding {

// S_OK at the first member that answers S_OK; none when none does.
template <class List, class F>
HRESULT FirstOk(const List& list, HRESULT none, F&& call) {
    for (auto* member : list) {
        if (member != nullptr && call(member) == S_OK) {
            return S_OK;
        }
    }
    return none;
}

// The first result other than skip ends the walk and is returned; else skip.
template <class List, class F>
HRESULT FirstOtherThan(const List& list, HRESULT skip, F&& call) {
    for (auto* member : list) {
        if (member == nullptr) {
            continue;
        }
        if (const HRESULT hr = call(member); hr != skip) {
            return hr;
        }
    }
    return skip;
}

// The first failure code ends the walk and is returned; else S_OK.
template <class List, class F>
HRESULT FirstFailure(const List& list, F&& call) {
    for (auto* member : list) {
        if (member == nullptr) {
            continue;
        }
        if (const HRESULT hr = call(member); FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// Every member is called; their results are not looked at.
template <class List, class F>
HRESULT CallEach(const List& list, F&& call) {
    for (auto* member : list) {
        if (member != nullptr) {
            call(member);
        }
    }
    return S_OK;
}

}  // namespace vxForwarding
