// The traced provider calls: one entry and one exit record per call (with
// the trace level's call bit), exceptions turned into E_UNEXPECTED.
#include "core/providers/CvxProviderWrapper.h"

#include <array>
#include <ostream>

#include "IvxOrv.h"
#include "IvxProfilingHelper.h"
#include "runtime/com/ComObject.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/trace/vxTracer.h"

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

template <class... Arguments>
std::array<vxTraceArgument, sizeof...(Arguments)> Args(Arguments... arguments) {
    return {arguments...};
}

}  // namespace

HRESULT CvxProviderWrapper::Initialize(IvxProvider* plugin, IvxOrv* core,
                                       IvxsConfiguration* configuration, IvxServerSite* serverSite,
                                       uint32_t flags) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall(
        "static HRESULT CvxProviderWrapper::Initialize(IvxProvider*, IvxOrv*, IvxsConfiguration*, "
        "IvxServerSite*, u32)",
        Args(vxTraceArg("plugin", &who), vxTraceArg("configuration", &configuration),
             vxTraceArg("serverSite", &serverSite), vxTraceArg("flags", &flags)),
        {}, [&] { return plugin->Initialize(core, configuration, serverSite, flags); });
}

HRESULT CvxProviderWrapper::Finalize(IvxProvider* plugin, IvxOrv* core) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall("static HRESULT CvxProviderWrapper::Finalize(IvxProvider*, IvxOrv*)",
                       Args(vxTraceArg("plugin", &who)), {}, [&] { return plugin->Finalize(); });
}

HRESULT CvxProviderWrapper::BindToItemID(IvxProvider* plugin, IvxOrv* core, const vxsID& id,
                                         IUnknown* outer, IUnknown** inner) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall(
        "static HRESULT CvxProviderWrapper::BindToItemID(IvxProvider*, IvxOrv*, const vxsID&, "
        "IUnknown*, IUnknown**)",
        Args(vxTraceArg("plugin", &who), vxTraceArg<GUID>("id", &id), vxTraceArg("outer", &outer)),
        Args(vxTraceArg("*inner", inner)),
        [&] { return plugin->BindToItemID(id, outer, inner); });
}

HRESULT CvxProviderWrapper::RegisterNotification(IvxProvider2* plugin, IvxOrv* core,
                                                 IvxChangeNotify2* changeNotify) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall(
        "static HRESULT CvxProviderWrapper::RegisterNotification(IvxProvider2*, IvxOrv*, "
        "IvxChangeNotify2*)",
        Args(vxTraceArg("plugin", &who), vxTraceArg("changeNotify", &changeNotify)), {},
        [&] { return plugin->RegisterNotification(changeNotify); });
}

HRESULT CvxProviderWrapper::GetBindingClasses(IvxProvider2* plugin, IvxOrv* core,
                                              GUID** classTypes, ULONG* count) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall(
        "static HRESULT CvxProviderWrapper::GetBindingClasses(IvxProvider2*, IvxOrv*, GUID**, "
        "ULONG*)",
        Args(vxTraceArg("plugin", &who)),
        Args(vxTraceArg("*classTypes", classTypes), vxTraceArg("*count", count)),
        [&] { return plugin->GetBindingClasses(classTypes, count); });
}

HRESULT CvxProviderWrapper::BindPrimary(IvxProvider2* plugin, IvxOrv* core, KWIM* kwim,
                                        IUnknown* outer, IUnknown** inner) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall(
        "static HRESULT CvxProviderWrapper::BindPrimary(IvxProvider2*, IvxOrv*, KWIM*, IUnknown*, "
        "IUnknown**)",
        Args(vxTraceArg("plugin", &who), vxTraceArg("kwim", &kwim), vxTraceArg("outer", &outer)),
        Args(vxTraceArg("*inner", inner)), [&] { return plugin->BindPrimary(kwim, outer, inner); });
}

HRESULT CvxProviderWrapper::BindSecondary(IvxProvider2* plugin, IvxOrv* core, KWIM* kwim,
                                          IUnknown* primary, ULONG secondaryIndex,
                                          IUnknown* outer, IUnknown** inner) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall(
        "static HRESULT CvxProviderWrapper::BindSecondary(IvxProvider2*, IvxOrv*, KWIM*, "
        "IUnknown*, ULONG, IUnknown*, IUnknown**)",
        Args(vxTraceArg("plugin", &who), vxTraceArg("kwim", &kwim), vxTraceArg("primary", &primary),
             vxTraceArg("secondaryIndex", &secondaryIndex)),
        Args(vxTraceArg("outer", &outer), vxTraceArg("*inner", inner)),
        [&] { return plugin->BindSecondary(kwim, primary, secondaryIndex, outer, inner); });
}

HRESULT CvxProviderWrapper::GetTypeString(IvxProvider3* plugin, IvxOrv* core, const GUID& type,
                                          OLECHAR** typeName) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall(
        "static HRESULT CvxProviderWrapper::GetTypeString(IvxProvider3*, IvxOrv*, const GUID&, "
        "OLECHAR**)",
        Args(vxTraceArg("plugin", &who), vxTraceArg("type", &type)),
        Args(vxTraceArg("*typeName", typeName)),
        [&] { return plugin->GetTypeString(type, typeName); });
}

HRESULT CvxProviderWrapper::BeginBatchBind(IvxProvider3* plugin, IvxOrv* core) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall("static HRESULT CvxProviderWrapper::BeginBatchBind(IvxProvider3*, IvxOrv*)",
                       Args(vxTraceArg("plugin", &who)), {},
                       [&] { return plugin->BeginBatchBind(); });
}

HRESULT CvxProviderWrapper::EndBatchBind(IvxProvider3* plugin, IvxOrv* core, IUnknown** items,
                                         uint32_t numItems) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall(
        "static HRESULT CvxProviderWrapper::EndBatchBind(IvxProvider3*, IvxOrv*, IUnknown**, u32)",
        Args(vxTraceArg("plugin", &who), vxTraceArg("items", &items),
             vxTraceArg("numItems", &numItems)),
        {}, [&] { return plugin->EndBatchBind(items, numItems); });
}

HRESULT CvxProviderWrapper::GetBindingInterfaceIDs(IvxProvider4* plugin, IvxOrv* core,
                                                   GUID** iids, ULONG* count) {
    const CvxTracedPlugin who{plugin, core};
    return vxTraceCall(
        "static HRESULT CvxProviderWrapper::GetBindingInterfaceIDs(IvxProvider4*, IvxOrv*, "
        "GUID**, ULONG*)",
        Args(vxTraceArg("plugin", &who)),
        Args(vxTraceArg("*iids", iids), vxTraceArg("*count", count)),
        [&] { return plugin->GetBindingInterfaceIDs(iids, count); });
}
