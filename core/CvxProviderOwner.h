// What the provider module code needs of the core that owns it, and the GUID
// order its tables are kept in.
#pragma once

#include <cstring>
#include <functional>

#include "IvxProvider.h"

// The owning core's parts, as the module manager and its modules use them.
// None of the pointers carries a reference: the core owns the manager and
// outlives it.
struct CvxProviderOwner {
    // Passed to each provider's Initialize; asked for its configuration store
    // (IvxOrv3::GetConfiguration) when the manager fills its table and looks
    // a provider up by GUID; its IvxProfilingHelper names providers in trace
    // records.
    IvxOrv* core = nullptr;
    // Passed to each provider's Initialize. May be null.
    IvxServerSite* site = nullptr;
    // Passed to each provider's RegisterNotification. May be null.
    IvxChangeNotify2* changeNotify = nullptr;
    // The process-wide core (true) learns its modules from the cache file and
    // loads them on demand; a private core (false) loads every registration
    // of its configuration store at once and never touches the cache file.
    bool shared = false;
    // The configuration store offered to a provider without IvxProvider2;
    // such a provider is not loaded whatever this answers. Empty: E_FAIL.
    std::function<HRESULT(IvxsConfiguration**)> legacyConfiguration;
};

// The system's GUID order (that of vxCompareGUID: Data1, Data2, Data3 as
// unsigned numbers, then the Data4 bytes unsigned), inline for the tables
// keyed by GUID, whose lookups are the bulk of reading a cache file.
struct CvxGuidLess {
    bool operator()(const GUID& a, const GUID& b) const noexcept {
        if (a.Data1 != b.Data1) {
            return a.Data1 < b.Data1;
        }
        if (a.Data2 != b.Data2) {
            return a.Data2 < b.Data2;
        }
        if (a.Data3 != b.Data3) {
            return a.Data3 < b.Data3;
        }
        return std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0;
    }
};
