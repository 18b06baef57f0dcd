// The texts with which trace records name a member item or a provider.
#include "aggregate/TracedCall.h"

#include <ostream>

#include "IvxProvider.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "kw/zul/StringBase.h"
#include "runtime/com/TaskMemory.h"

namespace {

// Writes a length-prefixed module path and frees it.
void WritePath(std::ostream& out, OLECHAR* path) {
    if (path != nullptr) {
        out << kw::zul::AnsiString(kw::zul::String(path)).c_str();
        kwFreeString(&path);
    }
}

// The path starts null, so a lookup that stores nothing adds no text; a path that is stored is
// freed by WritePath.
void WriteProviderText(std::ostream& out, CvxAggregateOwner* owner, IvxProvider3* provider) {
    OLECHAR* path = nullptr;
    owner->GetObjectModulePath(provider, &path);
    WritePath(out, path);
}

}  // namespace

void vxTraceValueWriter<CvxProfileItem>::Write(std::ostream& out, const CvxProfileItem& value) {
    if (value.owner != nullptr) {
        IvxProvider3* provider = nullptr;
        // The provider's module names the item when the aggregate can supply one. A null
        // aggregate, a failed lookup or a null provider falls back to the module path of the item
        // itself.
        if (value.aggregate != nullptr &&
            SUCCEEDED(value.aggregate->GetItemProvider(value.item, &provider)) &&
            provider != nullptr) {
            WriteProviderText(out, value.owner, provider);
            // The reference from GetItemProvider is held until the path lookup is done.
            provider->Release();
        } else {
            CkwComPtr<IvxItemUI> itemUI(value.item);
            OLECHAR* path = nullptr;
            value.owner->GetItemModulePath(itemUI.Get(), &path);
            WritePath(out, path);
        }
    }
    // Written even without an owner, so the record still identifies the item by its pointer.
    out << " Item=";
    vxTraceWritePointer(out, value.item);
}

void vxTraceValueWriter<CvxProfileObject>::Write(std::ostream& out, const CvxProfileObject& value) {
    if (value.owner != nullptr) {
        WriteProviderText(out, value.owner, value.provider);
    }
}
