// A secondary member of an example item, in C++. Like the primary's item UI
// it is aggregated: the aggregate holds its own IUnknown (Inner), while its
// interfaces hand IUnknown calls to the aggregate.
#include "ExampleSecondaryItem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <vxorv/IvxEnumItemUIAttributes.h>
#include <vxorv/IvxItemUI.h>
#include <vxorv/IvxItemUIAttribute.h>
#include <vxorv/IvxReportable.h>
#include <vxorv/IvxSecondaryItem.h>

#include "ExampleKWIMList.h"
#include "ExampleObjects.h"
#include "ExampleProvider.h"

namespace {

// Every item-UI slot answering E_NOTIMPL; IUnknown's stay for the member.
struct ItemUIStubs : IvxItemUI5 {
// clang-format off
#include "ExampleStubBegin.h"
    IvxItemUI_METHODS(ItemUIStubs) IvxItemUI2_METHODS(ItemUIStubs) IvxItemUI3_METHODS(ItemUIStubs)
    IvxItemUI4_METHODS(ItemUIStubs) IvxItemUI5_METHODS(ItemUIStubs)
#include "ExampleStubEnd.h"
    // clang-format on
};

// An item-UI attribute: what it says is up to the host and the providers;
// the example's carry nothing.
class Attribute final : public ExampleCounted<IvxItemUIAttribute> {};

using AttributeList = ExampleEnumerator<IvxEnumItemUIAttributes, ExampleRef<IvxItemUIAttribute>,
                                        IvxItemUIAttribute*, ExampleGiveRef<IvxItemUIAttribute>>;

class SecondaryItem final : public ItemUIStubs, public IvxSecondaryItem, public IvxReportable {
public:
    SecondaryItem(const std::string& name, int32_t number, IvxProvider3* provider, IUnknown* outer)
        : name_(name),
          number_(number),
          provider_(provider),
          outer_(outer != nullptr ? outer : &inner_) {
        inner_.self = this;
        provider_->AddRef();
    }

    IUnknown* InnerUnknown() { return &inner_; }

    // The aggregate's: every interface call of the item goes to it.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return outer_->QueryInterface(iid, out);
    }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

    HRESULT GetName(OLECHAR** name) override {
        *name = ExampleAllocString(name_ + " of item " + std::to_string(number_));
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetUIAttrib(uint32_t* attributes) override {
        *attributes = EXAMPLE_ATTRIB_SECONDARY;
        return S_OK;
    }
    // One attribute object per member.
    HRESULT GetItemUIAttributes(IvxEnumItemUIAttributes** attributes) override {
        IvxItemUIAttribute* attribute = new Attribute;
        *attributes = new AttributeList({ExampleRef<IvxItemUIAttribute>(attribute)});
        attribute->Release();
        return S_OK;
    }
    HRESULT GetViewList(uint32_t, uint32_t* count, vxViewData** list) override {
        *list = static_cast<vxViewData*>(std::calloc(1, sizeof(vxViewData)));
        if (*list == nullptr) {
            *count = 0;
            return E_OUTOFMEMORY;
        }
        std::snprintf(reinterpret_cast<char*>((*list)[0].bytes), sizeof(vxViewData), "%s view",
                      name_.c_str());
        *count = 1;
        return S_OK;
    }
    HRESULT GetMenu(uint32_t reason, IvxMenuSite*) override {
        std::printf("  %s member of item %d (C++): GetMenu (reason %u) adds \"Refresh %s\"\n",
                    name_.c_str(), number_, reason, name_.c_str());
        return S_OK;
    }
    // The status member carries out the refresh command.
    HRESULT InvokeCommand(vxCmdID command) override {
        const GUID refresh = EXAMPLE_COMMAND_REFRESH;
        if (name_ != "status" || !IsEqualGUID(command.cmdId, refresh)) {
            std::printf("  %s member of item %d (C++): InvokeCommand, not mine (S_FALSE)\n",
                        name_.c_str(), number_);
            return S_FALSE;
        }
        std::printf("  %s member of item %d (C++): InvokeCommand, refreshing (S_OK)\n",
                    name_.c_str(), number_);
        return S_OK;
    }
    // The status member knows where the item sits: under item 0, with two
    // children numbered after it.
    HRESULT GetChildren(IEnumKWIM** children) override {
        *children = nullptr;
        if (name_ != "status") {
            return E_NOTIMPL;
        }
        const auto first = static_cast<uint8_t>(number_ * 10 + 1);
        *children = new ExampleKWIMList(
            {ExampleItemMoniker(first), ExampleItemMoniker(static_cast<uint8_t>(first + 1))});
        return S_OK;
    }
    HRESULT GetParents(IEnumKWIM** parents) override {
        *parents = nullptr;
        if (name_ != "status") {
            return E_NOTIMPL;
        }
        *parents = new ExampleKWIMList({ExampleItemMoniker(0)});
        return S_OK;
    }
    // The provider that made this member. A rebind asks only the providers
    // that no member names, so a member that answered nothing here would
    // have its provider asked again and a second copy of it added on every
    // rebind of the item.
    HRESULT GetProvider(IvxProvider3** provider) override {
        provider_->AddRef();
        *provider = provider_;
        return S_OK;
    }

    // S_FALSE once the provider's answer no longer has this member: a
    // rebind drops it then.
    HRESULT CheckMembership(KWIM*, IUnknown*) override {
        return ExampleSecondary_Answers(name_) ? S_OK : S_FALSE;
    }

    HRESULT GenerateReport(const OLECHAR*, const OLECHAR*, uint32_t, IvxReport*) override {
        std::printf("  %s member of item %d (C++): GenerateReport writes its section\n",
                    name_.c_str(), number_);
        return S_OK;
    }
    HRESULT GetDisplayName(OLECHAR** name) override { return GetName(name); }
    HRESULT GetDisplayIcon(vxIconType, void** icon) override {
        *icon = nullptr;
        return E_NOTIMPL;
    }

private:
    // The member's own IUnknown: its identity and its reference count.
    struct Inner final : IUnknown {
        SecondaryItem* self = nullptr;
        std::atomic<ULONG> refs{1};
        HRESULT QueryInterface(REFIID iid, void** out) override {
            if (out == nullptr) {
                return E_POINTER;
            }
            *out = nullptr;
            if (IsEqualGUID(iid, IID_IUnknown)) {
                *out = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            if (IsEqualGUID(iid, IID_IvxItemUI) || IsEqualGUID(iid, IID_IvxItemUI2) ||
                IsEqualGUID(iid, IID_IvxItemUI3) || IsEqualGUID(iid, IID_IvxItemUI4) ||
                IsEqualGUID(iid, IID_IvxItemUI5)) {
                *out = static_cast<IvxItemUI5*>(self);
            } else if (IsEqualGUID(iid, IID_IvxSecondaryItem)) {
                *out = static_cast<IvxSecondaryItem*>(self);
            } else if (IsEqualGUID(iid, IID_IvxReportable)) {
                *out = static_cast<IvxReportable*>(self);
            } else {
                return E_NOINTERFACE;
            }
            self->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override {
            const ULONG left = --refs;
            if (left == 0) {
                delete self;
            }
            return left;
        }
    };

    ~SecondaryItem() {
        std::printf("  %s member of item %d (C++): released\n", name_.c_str(), number_);
        provider_->Release();
    }

    const std::string name_;
    const int32_t number_;
    IvxProvider3* const provider_;  // one reference
    Inner inner_;
    IUnknown* const outer_;  // no reference
};

}  // namespace

HRESULT ExampleSecondaryItem_Create(const std::string& name, int32_t number, IvxProvider3* provider,
                                    IUnknown* outer, IUnknown** inner) {
    *inner = (new SecondaryItem(name, number, provider, outer))->InnerUnknown();
    return S_OK;
}
