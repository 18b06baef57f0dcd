// The traced provider calls: one entry and one exit record per call (with
// the trace level's call bit), exceptions turned into E_UNEXPECTED.
#include "core/providers/CvxProviderWrapper.h"

#include <ostream>
#include <tuple>

#include "IvxOrv.h"
#include "IvxProfilingHelper.h"
#include "runtime/com/ComObject.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/trace/TracedRow.h"

// The provider's module path, asked of the core only when a record is
// written; "(NULL)" when the core cannot name it.
template <>
struct vxTraceValueWriter<CvxTracedPlugin> {
    static void Write(std::ostream& out, const CvxTracedPlugin& plugin) {
        CkwComPtr<IvxProfilingHelper> helper;
        if (plugin.core != nullptr) {
            helper.Attach(CkwComQI<IvxProfilingHelper>(IID_IvxProfilingHelper, plugin.core));
        }
        CkwOleString path;
        if (helper == nullptr || FAILED(helper->GetObjectModulePath(plugin.provider, &path)) ||
            path.Get() == nullptr) {
            out << "(NULL)";
            return;
        }
        vxTraceValueWriter<const wchar_t*>::Write(out, path.Get());
    }
};

namespace {

// Names the provider by the core, the parameter after it.
struct ProviderNaming {
    struct Context {};

    template <class I, class... P>
    static CvxTracedPlugin Name(Context, I* provider, const std::tuple<P&...>& params) {
        return {provider, std::get<0>(params)};
    }
};

// Calls a provider method as it stands; the core only names the provider.
template <auto Method, class = decltype(Method)>
struct ProviderCall;

template <auto Method, class I, class... P>
struct ProviderCall<Method, HRESULT (I::*)(P...)> {
    static HRESULT Call(I* provider, IvxOrv* /*named*/, P... p) {
        return (provider->*Method)(p...);
    }
};

using K = vxArgKind;
template <auto Method>
inline constexpr auto C = &ProviderCall<Method>::Call;

#define KW_WRAPPER_SIG(name, types) "static HRESULT CvxProviderWrapper::" name "(" types ")"

// One row per wrapper. Argument indices count the parameters after the
// provider: the core is 0.
template <vxRowText Signature, auto Call, class In = vxArgs<>, class Out = vxArgs<>>
using Row = vxTracedRow<Signature, Call, ProviderNaming, In, Out>;

namespace row {

// Initialize is the one call that passes the core on.
using Initialize = Row<
    KW_WRAPPER_SIG("Initialize", "IvxProvider*, IvxOrv*, IvxsConfiguration*, IvxServerSite*, u32"),
    &vxMethodCall<&IvxProvider::Initialize>::Call,
    vxArgs<vxIn<"configuration", 1, K::P>, vxIn<"serverSite", 2, K::P>, vxIn<"flags", 3, K::U>>>;
using Finalize =
    Row<KW_WRAPPER_SIG("Finalize", "IvxProvider*, IvxOrv*"), C<&IvxProvider::Finalize>>;
using BindToItemID =
    Row<KW_WRAPPER_SIG("BindToItemID",
                       "IvxProvider*, IvxOrv*, const vxsID&, IUnknown*, IUnknown**"),
        C<&IvxProvider::BindToItemID>, vxArgs<vxIn<"id", 1, K::G>, vxIn<"outer", 2, K::P>>,
        vxArgs<vxOut<"*inner", 3, K::P>>>;
using RegisterNotification =
    Row<KW_WRAPPER_SIG("RegisterNotification", "IvxProvider2*, IvxOrv*, IvxChangeNotify2*"),
        C<&IvxProvider2::RegisterNotification>, vxArgs<vxIn<"changeNotify", 1, K::P>>>;
using GetBindingClasses =
    Row<KW_WRAPPER_SIG("GetBindingClasses", "IvxProvider2*, IvxOrv*, GUID**, ULONG*"),
        C<&IvxProvider2::GetBindingClasses>, vxArgs<>,
        vxArgs<vxOut<"*classTypes", 1, K::P>, vxOut<"*count", 2, K::U>>>;
using BindPrimary =
    Row<KW_WRAPPER_SIG("BindPrimary", "IvxProvider2*, IvxOrv*, KWIM*, IUnknown*, IUnknown**"),
        C<&IvxProvider2::BindPrimary>, vxArgs<vxIn<"kwim", 1, K::P>, vxIn<"outer", 2, K::P>>,
        vxArgs<vxOut<"*inner", 3, K::P>>>;
using BindSecondary =
    Row<KW_WRAPPER_SIG("BindSecondary",
                       "IvxProvider2*, IvxOrv*, KWIM*, IUnknown*, ULONG, IUnknown*, IUnknown**"),
        C<&IvxProvider2::BindSecondary>,
        vxArgs<vxIn<"kwim", 1, K::P>, vxIn<"primary", 2, K::P>, vxIn<"secondaryIndex", 3, K::U>>,
        vxArgs<vxIn<"outer", 4, K::P>, vxOut<"*inner", 5, K::P>>>;
using GetTypeString =
    Row<KW_WRAPPER_SIG("GetTypeString", "IvxProvider3*, IvxOrv*, const GUID&, OLECHAR**"),
        C<&IvxProvider3::GetTypeString>, vxArgs<vxIn<"type", 1, K::G>>,
        vxArgs<vxOut<"*typeName", 2, K::W>>>;
using BeginBatchBind = Row<KW_WRAPPER_SIG("BeginBatchBind", "IvxProvider3*, IvxOrv*"),
                           C<&IvxProvider3::BeginBatchBind>>;
using EndBatchBind =
    Row<KW_WRAPPER_SIG("EndBatchBind", "IvxProvider3*, IvxOrv*, IUnknown**, u32"),
        C<&IvxProvider3::EndBatchBind>, vxArgs<vxIn<"items", 1, K::P>, vxIn<"numItems", 2, K::U>>>;
using GetBindingInterfaceIDs =
    Row<KW_WRAPPER_SIG("GetBindingInterfaceIDs", "IvxProvider4*, IvxOrv*, GUID**, ULONG*"),
        C<&IvxProvider4::GetBindingInterfaceIDs>, vxArgs<>,
        vxArgs<vxOut<"*iids", 1, K::P>, vxOut<"*count", 2, K::U>>>;

}  // namespace row

#undef KW_WRAPPER_SIG

}  // namespace

HRESULT CvxProviderWrapper::Initialize(IvxProvider* plugin, IvxOrv* core,
                                       IvxsConfiguration* configuration, IvxServerSite* serverSite,
                                       uint32_t flags) {
    return vxTraced<row::Initialize>::Call(plugin, core, configuration, serverSite, flags);
}

HRESULT CvxProviderWrapper::Finalize(IvxProvider* plugin, IvxOrv* core) {
    return vxTraced<row::Finalize>::Call(plugin, core);
}

HRESULT CvxProviderWrapper::BindToItemID(IvxProvider* plugin, IvxOrv* core, const vxsID& id,
                                         IUnknown* outer, IUnknown** inner) {
    return vxTraced<row::BindToItemID>::Call(plugin, core, id, outer, inner);
}

HRESULT CvxProviderWrapper::RegisterNotification(IvxProvider2* plugin, IvxOrv* core,
                                                 IvxChangeNotify2* changeNotify) {
    return vxTraced<row::RegisterNotification>::Call(plugin, core, changeNotify);
}

HRESULT CvxProviderWrapper::GetBindingClasses(IvxProvider2* plugin, IvxOrv* core, GUID** classTypes,
                                              ULONG* count) {
    return vxTraced<row::GetBindingClasses>::Call(plugin, core, classTypes, count);
}

HRESULT CvxProviderWrapper::BindPrimary(IvxProvider2* plugin, IvxOrv* core, KWIM* kwim,
                                        IUnknown* outer, IUnknown** inner) {
    return vxTraced<row::BindPrimary>::Call(plugin, core, kwim, outer, inner);
}

HRESULT CvxProviderWrapper::BindSecondary(IvxProvider2* plugin, IvxOrv* core, KWIM* kwim,
                                          IUnknown* primary, ULONG secondaryIndex, IUnknown* outer,
                                          IUnknown** inner) {
    return vxTraced<row::BindSecondary>::Call(plugin, core, kwim, primary, secondaryIndex, outer,
                                              inner);
}

HRESULT CvxProviderWrapper::GetTypeString(IvxProvider3* plugin, IvxOrv* core, const GUID& type,
                                          OLECHAR** typeName) {
    return vxTraced<row::GetTypeString>::Call(plugin, core, type, typeName);
}

HRESULT CvxProviderWrapper::BeginBatchBind(IvxProvider3* plugin, IvxOrv* core) {
    return vxTraced<row::BeginBatchBind>::Call(plugin, core);
}

HRESULT CvxProviderWrapper::EndBatchBind(IvxProvider3* plugin, IvxOrv* core, IUnknown** items,
                                         uint32_t numItems) {
    return vxTraced<row::EndBatchBind>::Call(plugin, core, items, numItems);
}

HRESULT CvxProviderWrapper::GetBindingInterfaceIDs(IvxProvider4* plugin, IvxOrv* core, GUID** iids,
                                                   ULONG* count) {
    return vxTraced<row::GetBindingInterfaceIDs>::Call(plugin, core, iids, count);
}
