// The example's secondary provider, in C++: it binds the example item type
// as a secondary member, offers a service through IvxServiceProvider and
// greets the host through the site when it is initialised. Its BindSecondary
// adds the item's members (ExampleSecondaryItem.cpp) according to its current
// answer, which the host can switch to show a rebind.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vxorv/IvxProvider.h>
#include <vxorv/IvxServerSite.h>
#include <vxorv/IvxServiceProvider.h>

#include "ExampleProvider.h"
#include "ExampleSecondaryItem.h"

namespace {

// {6A5E5E01-0000-4000-8000-000000005E01}: the service this provider offers.
constexpr GUID kExampleService = {0x6A5E5E01, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0x5E, 0x01}};

// The provider's current answer: EXAMPLE_ANSWER_...
std::atomic<uint32_t> gAnswer{EXAMPLE_ANSWER_STATUS_AND_NETWORK};

// Builds the list afresh from one read of the answer, so a caller works on a snapshot even if the
// host switches meanwhile. The order matters, because BindSecondary uses its index into this list:
// 0 is "status" and 1 is "network". An answer value other than EXAMPLE_ANSWER_DIAGNOSTICS gives
// these two.
std::vector<std::string> AnsweredMembers() {
    if (gAnswer.load() == EXAMPLE_ANSWER_DIAGNOSTICS) {
        return {"diagnostics"};
    }
    return {"status", "network"};
}

// One object with two interface bases and a single reference count. Initialize takes a reference
// on the site and Finalize gives it back; the destructor does not, so Finalize has to run before
// the last Release.
class SecondaryProvider final : public IvxProvider4, public IvxServiceProvider {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        // IUnknown is answered through the IvxProvider4 base whichever interface was asked,
        // because COM identity needs the same pointer each time and the two bases lie at different
        // addresses.
        if (iid == IID_IUnknown || iid == IID_IvxProvider2 || iid == IID_IvxProvider3 ||
            iid == IID_IvxProvider4) {
            *out = static_cast<IvxProvider4*>(this);
        } else if (iid == IID_IvxServiceProvider) {
            *out = static_cast<IvxServiceProvider*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local because refs_ must not be read once the object is
        // deleted.
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    explicit SecondaryProvider(uint32_t flag) : flag_(flag) {}

    HRESULT Initialize(IvxOrv*, IvxsConfiguration*, IvxServerSite* site, uint32_t) override {
        std::printf("  secondary provider (C++): initialised by a %s core\n",
                    flag_ == VX_PROVIDER_FROM_PRIVATE_CORE ? "private" : "process-wide");
        // A null site is accepted. The site's answer to the greeting is only printed, so a failure
        // there does not fail the initialisation.
        if (site != nullptr) {
            site_ = site;
            site_->AddRef();
            const HRESULT hr = site_->SiteMethod12(EXAMPLE_SECONDARY_GREETING);
            std::printf("  secondary provider (C++): the site answered 0x%08X\n",
                        static_cast<unsigned>(hr));
        }
        return S_OK;
    }
    HRESULT Finalize() override {
        // The null test and the reset let Finalize run without a site, or twice, and still release
        // the reference only once.
        if (site_ != nullptr) {
            site_->Release();
            site_ = nullptr;
        }
        std::printf("  secondary provider (C++): finalised\n");
        return S_OK;
    }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT BindToItemID(vxsID, IUnknown*, IUnknown** inner) override {
        *inner = nullptr;
        // This provider adds members to items but makes no primary, so this and BindPrimary fail
        // with a null *inner.
        return E_FAIL;
    }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    // Hands the caller a one-element array to free; no pointer to it is kept here. The GUID is the
    // same one BindSecondary tests an item against.
    HRESULT GetBindingClasses(GUID** classes, ULONG* count) override {
        // Task memory is the process heap.
        *classes = static_cast<GUID*>(std::malloc(sizeof(GUID)));
        if (*classes == nullptr) {
            *count = 0;
            return E_OUTOFMEMORY;
        }
        (*classes)[0] = EXAMPLE_ITEM_CLASS;
        *count = 1;
        return S_OK;
    }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT GetCacheDependencyFiles(OLECHAR*** patterns, ULONG* count, uint32_t) override {
        *patterns = nullptr;
        *count = 0;
        return S_FALSE;
    }
    HRESULT BindPrimary(KWIM*, IUnknown*, IUnknown** inner) override {
        *inner = nullptr;
        return E_FAIL;
    }
    // Member index of the item in the current answer; S_FALSE past the last.
    HRESULT BindSecondary(KWIM* item, IUnknown*, ULONG index, IUnknown* outer,
                          IUnknown** inner) override {
        *inner = nullptr;
        // A missing item or one of another type is answered like the end of the list: S_FALSE says
        // there is nothing to add, which is not an error.
        if (item == nullptr || item->secondary != GUID(EXAMPLE_ITEM_CLASS)) {
            return S_FALSE;
        }
        // The answer is read again on each call, so a switch between two calls shows. If index 0
        // gave "status" and the host then selects diagnostics, index 1 meets a list of size 1 and
        // ends the enumeration.
        const std::vector<std::string> members = AnsweredMembers();
        if (index >= members.size()) {
            std::printf("  secondary provider (C++): BindSecondary #%u for item %d: no more\n",
                        index, item->number);
            return S_FALSE;
        }
        std::printf("  secondary provider (C++): BindSecondary #%u for item %d adds \"%s\"\n",
                    index, item->number, members[index].c_str());
        // The new member takes its own reference on this provider, which therefore lives at least
        // as long as the members it made.
        return ExampleSecondaryItem_Create(members[index], item->number,
                                           static_cast<IvxProvider3*>(this), outer, inner);
    }
    HRESULT RegisterNotification(IvxChangeNotify2*) override { return S_OK; }
    HRESULT GetTypeString(REFGUID, OLECHAR** text) override {
        *text = nullptr;
        return E_FAIL;
    }
    HRESULT Reserved17() override { return E_NOTIMPL; }
    HRESULT Reserved18() override { return E_NOTIMPL; }
    // The batch calls only report; each member is made in BindSecondary, so nothing is left
    // pending for EndBatchBind.
    HRESULT BeginBatchBind() override {
        std::printf("  secondary provider (C++): BeginBatchBind\n");
        return S_OK;
    }
    HRESULT EndBatchBind(IUnknown**, uint32_t count) override {
        std::printf("  secondary provider (C++): EndBatchBind, %u items bound\n", count);
        return S_OK;
    }
    HRESULT Reserved21() override { return E_NOTIMPL; }
    HRESULT Reserved22() override { return E_NOTIMPL; }
    HRESULT GetBindingInterfaceIDs(GUID** iids, ULONG* count) override {
        *iids = nullptr;
        *count = 0;
        return S_OK;
    }

    // The service is the provider itself.
    HRESULT QueryService(REFGUID service, REFIID iid, void** out) override {
        if (service != kExampleService) {
            return S_FALSE;
        }
        std::printf("  secondary provider (C++): asked for its service\n");
        // QueryInterface takes the caller's reference and decides on iid, so a known service with
        // an unsupported interface gives E_NOINTERFACE.
        return QueryInterface(iid, out);
    }

private:
    // Private, so that the object can only be destroyed through Release, never on the stack or by
    // an outside delete.
    ~SecondaryProvider() = default;

    const uint32_t flag_;  // the entry point's: which kind of core loaded the module
    // Starts at 1 for the creator, whose reference vxGetProvider passes on.
    std::atomic<ULONG> refs_{1};
    // Holds one reference while not null.
    IvxServerSite* site_ = nullptr;
};

}  // namespace

// Members call this from CheckMembership. It compares with the answer of this moment, not the one
// they were bound under: after a switch to diagnostics, "status" gives false.
bool ExampleSecondary_Answers(const std::string& name) {
    for (const std::string& member : AnsweredMembers()) {
        if (member == name) {
            return true;
        }
    }
    return false;
}

// The host's switch: which members the provider answers from now on.
VXORV_PROVIDER_ENTRY void ExampleSecondary_SetAnswer(uint32_t answer) { gAnswer.store(answer); }

VXORV_PROVIDER_ENTRY HRESULT vxGetProvider(uint32_t flag, IvxProvider** out) {
    *out = new SecondaryProvider(flag);
    return S_OK;
}
