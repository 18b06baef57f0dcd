// CvxProviderWrapper: the traced calls through which the core calls its
// providers. Each makes one provider call between an entry and an exit trace
// record and turns any exception the provider raises into E_UNEXPECTED, so
// that provider failures never leave a core method as exceptions. Out
// arguments hold whatever the provider left in them.
//
// catch (...) also catches exceptions thrown from provider modules built with
// another copy of the C++ runtime, provided it shares this process's unwinder
// (as every module linked against the system's libstdc++ or libc++abi does).
#pragma once

#include <cstdint>

#include "IvxProvider.h"

class CvxProviderWrapper {
public:
    // core names the provider in trace records (through its
    // IvxProfilingHelper, asked only when a record is written) and is passed
    // to the provider by Initialize alone.
    static HRESULT Initialize(IvxProvider* plugin, IvxOrv* core, IvxsConfiguration* configuration,
                              IvxServerSite* serverSite, uint32_t flags);
    static HRESULT Finalize(IvxProvider* plugin, IvxOrv* core);
    static HRESULT BindToItemID(IvxProvider* plugin, IvxOrv* core, const vxsID& id, IUnknown* outer,
                                IUnknown** inner);
    static HRESULT RegisterNotification(IvxProvider2* plugin, IvxOrv* core,
                                        IvxChangeNotify2* changeNotify);
    static HRESULT GetBindingClasses(IvxProvider2* plugin, IvxOrv* core, GUID** classTypes,
                                     ULONG* count);
    static HRESULT BindPrimary(IvxProvider2* plugin, IvxOrv* core, KWIM* kwim, IUnknown* outer,
                               IUnknown** inner);
    static HRESULT BindSecondary(IvxProvider2* plugin, IvxOrv* core, KWIM* kwim, IUnknown* primary,
                                 ULONG secondaryIndex, IUnknown* outer, IUnknown** inner);
    static HRESULT GetTypeString(IvxProvider3* plugin, IvxOrv* core, const GUID& type,
                                 OLECHAR** typeName);
    static HRESULT BeginBatchBind(IvxProvider3* plugin, IvxOrv* core);
    static HRESULT EndBatchBind(IvxProvider3* plugin, IvxOrv* core, IUnknown** items,
                                uint32_t numItems);
    static HRESULT GetBindingInterfaceIDs(IvxProvider4* plugin, IvxOrv* core, GUID** iids,
                                          ULONG* count);
};

// The "plugin" value of the wrappers' trace records: the provider's module
// path as the core's IvxProfilingHelper reports it.
struct CvxTracedPlugin {
    IUnknown* provider;
    IvxOrv* core;
};
