// What the provider module code needs of the core that owns it, and the GUID
// order its tables are kept in.
#pragma once

#include <functional>

#include "IvxProvider.h"
#include "core/moniker/CKWIM.h"
#include "kw/zul/Guid.h"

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

// The system's GUID order (kw::zul::CompareGuid), for the tables keyed by GUID.
struct CvxGuidLess {
    bool operator()(const GUID& a, const GUID& b) const noexcept {
        return kw::zul::CompareGuid(a, b) < 0;
    }
};
