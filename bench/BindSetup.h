// The bind benchmarks' private core: a primary and a secondary provider of
// the item-provider fixture, registered in a store of their own.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ConfigurationStore.h"
#include "ItemProviderKit.h"
#include "IvxProvider.h"
#include "RunDirectory.h"
#include "core/CvxOrv.h"
#include "core/moniker/CKWIM.h"

namespace kwbench {

inline GUID Id(uint32_t n) { return GUID{n, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xcc}}; }
inline const GUID kItemType = Id(0x100);

inline CKWIM Moniker(uint32_t primary) {
    CKWIM k;
    k.primary = Id(primary);
    k.secondary = kItemType;
    return k;
}

// A private core with a primary and a secondary provider of the fixture. The
// core asks the primary providers in pointer order: the provider that comes
// first plays the primary (the fixture reads its behaviour at every call),
// so that every run asks one primary provider and makes the same calls.
class Setup {
public:
    Setup() {
        static kwbench::RunDirectory dir;
        const std::string registrations = dir.path() + "/registrations.txt";
        std::ofstream list(registrations);
        int id = 1;
        for (const char* name : {"primary.so", "secondary.so"}) {
            std::string& path = paths_[id - 1];
            path = dir.path() + "/" + name;
            // Copied once per run: a module a core still maps is never
            // written over.
            std::filesystem::copy_file(KW_ITEM_PROVIDER, path,
                                       std::filesystem::copy_options::skip_existing);
            itemkit::Configure(path, Role(id == 1));
            list << "6 " << provkit::GuidText(Id(static_cast<uint32_t>(id++))) << " " << path
                 << "\n";
        }
        list.close();
        store_ = provkit::ConfigurationStore::Create(registrations);
        core_ = CvxOrv::CreateInstance(true, false, store_);
        if (std::less<IvxProvider*>()(provider(2), provider(1))) {
            itemkit::Configure(paths_[0], Role(false));
            itemkit::Configure(paths_[1], Role(true));
            primaryId_ = 2;
        }
    }
    ~Setup() {
        static_cast<IvxOrv8*>(core_)->Release();
        store_->Release();
    }
    CvxOrv* core() const { return core_; }
    IvxOrv8* orv() const { return core_; }
    IvxProvider2* provider(uint32_t id) {
        IvxProvider* p = nullptr;
        orv()->GetProvider(Id(id), &p);
        IvxProvider2* p2 = nullptr;
        p->QueryInterface(IID_IvxProvider2, reinterpret_cast<void**>(&p2));
        p->Release();
        p2->Release();  // the core keeps the provider alive
        return p2;
    }
    IvxProvider2* primary() { return provider(primaryId_); }
    IvxProvider2* secondary() { return provider(3 - primaryId_); }

private:
    // The primary makes the item UI and no member; the secondary no item and
    // one member.
    static itemkit::Behaviour Role(bool primary) {
        itemkit::Behaviour b;
        b.classes = {kItemType};
        b.primaryResult = primary ? S_OK : E_FAIL;
        b.primaryMade =
            primary ? itemkit::Behaviour::Made::ItemUI : itemkit::Behaviour::Made::Nothing;
        b.secondaryResults = {primary ? S_FALSE : S_OK};
        return b;
    }

    std::string paths_[2];
    uint32_t primaryId_ = 1;
    provkit::ConfigurationStore* store_;
    CvxOrv* core_;
};

}  // namespace kwbench
