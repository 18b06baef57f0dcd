// Loading one provider module, its cache record and its answers.
#include "core/providers/CvxProviderModule.h"

#include <utility>

#include "IvxOrv.h"
#include "IvxsConfiguration.h"
#include "core/providers/CoreFiles.h"
#include "core/providers/CvxProviderAnswers.h"
#include "core/providers/CvxProviderCache.h"
#include "core/providers/CvxProviderWrapper.h"
#include "kw/zul/osdep/FindFiles.h"
#include "kw/zul/osdep/GetFileSize.h"
#include "kw/zul/osdep/SharedLibrary.h"
#include "runtime/com/ComObject.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/stream/CkwStreamBase.h"
#include "runtime/trace/Timing.h"
#include "runtime/trace/TracedRow.h"

using kw::zul::String;

namespace {

// A task-memory array of length-prefixed strings a provider handed over:
// every string still in it and the array are freed when it goes.
class PatternArray {
public:
    PatternArray() = default;
    ~PatternArray() {
        for (ULONG i = 0; i < count_ && patterns_ != nullptr; ++i) {
            kwFreeString(&patterns_[i]);
        }
        kwTaskMemFree(patterns_);
    }
    PatternArray(const PatternArray&) = delete;
    PatternArray& operator=(const PatternArray&) = delete;

    OLECHAR*** Out() { return &patterns_; }
    ULONG* Count() { return &count_; }
    ULONG size() const { return patterns_ == nullptr ? 0 : count_; }
    const OLECHAR* operator[](ULONG i) const { return patterns_[i]; }

private:
    OLECHAR** patterns_ = nullptr;
    ULONG count_ = 0;
};

// The provider's answers, as handed over: parallel arrays whose texts are
// taken one by one; what is left is freed when it goes.
class AnswerArrays {
public:
    AnswerArrays() = default;
    ~AnswerArrays() {
        for (ULONG i = 0; i < count_ && texts_ != nullptr; ++i) {
            kwFreeString(&texts_[i]);
        }
        kwTaskMemFree(texts_);
        kwTaskMemFree(questions_);
    }
    AnswerArrays(const AnswerArrays&) = delete;
    AnswerArrays& operator=(const AnswerArrays&) = delete;

    GUID** Questions() { return &questions_; }
    OLECHAR*** Texts() { return &texts_; }
    ULONG* Count() { return &count_; }
    ULONG size() const { return questions_ == nullptr || texts_ == nullptr ? 0 : count_; }
    const GUID& Question(ULONG i) const { return questions_[i]; }
    OLECHAR* TakeText(ULONG i) { return std::exchange(texts_[i], nullptr); }

private:
    GUID* questions_ = nullptr;
    OLECHAR** texts_ = nullptr;
    ULONG count_ = 0;
};

}  // namespace

CvxProviderModule::CvxProviderModule(const CvxProviderOwner& owner) : owner_(owner) {}

CvxProviderModule::~CvxProviderModule() {
    ReleaseProvider();
    library_.reset();
    FreeAnswers();
}

void CvxProviderModule::ReleaseProvider() {
    if (IvxProvider* provider = std::exchange(provider_, nullptr)) {
        CvxProviderWrapper::Finalize(provider, owner_.core);
        provider->Release();
    }
}

void CvxProviderModule::FreeAnswers() {
    for (auto& [question, answer] : answers_) {
        kwFreeString(&answer.text);
    }
    answers_.clear();
}

bool CvxProviderModule::Load(const GUID& id, const String& path) {
    id_ = id;
    path_ = path;
    using Row = vxTracedRow<
        "bool CvxProviderModule::Load(const GUID&, const kw::zul::String&)",
        &vxMethodCall<&CvxProviderModule::LoadStored>::Call, vxNoPlugin,
        vxArgs<vxIn<"providerID", 0, vxArgKind::G>, vxIn<"lpModuleName", 1, vxArgKind::W>>>;
    return vxTraced<Row>::Call(this, id_, path_.c_str());
}

bool CvxProviderModule::LoadStored(const GUID& /*id*/, const wchar_t* /*path*/) {
    modificationTime_ = kw::zul::osdep::GetFileModificationTime(path_);
    // A library object left by an earlier failed attempt goes first.
    library_.reset();
    library_ = std::make_unique<kw::zul::osdep::SharedLibrary>(path_, true, true);

    // The provider stays in a local holder until it is initialised: a
    // provider that is dropped before then is released, never finalised.
    CkwComPtr<IvxProvider> provider;
    if (library_->IsLoaded()) {
        void* entry = library_->GetSymbol(VX_GET_PROVIDER_NAME, true);
        if (entry == nullptr) {
            entry = library_->GetSymbol(VX_GET_PROVIDER_FALLBACK_NAME, true);
        }
        if (entry != nullptr) {
            IvxProvider* made = nullptr;
            reinterpret_cast<vxGetProviderFunc>(entry)(
                owner_.shared ? VX_PROVIDER_FROM_SHARED_CORE : VX_PROVIDER_FROM_PRIVATE_CORE,
                &made);
            provider.Attach(made);
        }
    }

    bool loaded = false;
    if (provider != nullptr) {
        CkwComPtr<IvxProvider2> provider2;
        provider2.Attach(CkwComQI<IvxProvider2>(IID_IvxProvider2, provider));
        if (provider2 == nullptr) {
            IvxsConfiguration* configuration = nullptr;
            if (owner_.legacyConfiguration && SUCCEEDED(owner_.legacyConfiguration(&configuration)) &&
                configuration != nullptr) {
                configuration->Release();  // a provider without IvxProvider2 is not loaded
            }
        } else if (InitializeProvider(provider)) {
            provider_ = provider.Detach();
            CvxTimingScope timing(vxModuleManagerTimingGate(), "IvxProvider::RegisterNotification",
                                  nullptr, owner_.core, "", true, 0);
            CvxProviderWrapper::RegisterNotification(provider2, owner_.core, owner_.changeNotify);
            timing.Stop(true);
            ReadDependencies(provider2);
            ReadAnswers();
            loaded = true;
        }
    }
    return loaded;
}

bool CvxProviderModule::InitializeProvider(IvxProvider* provider) {
    const kw::zul::AnsiString component(path_);
    CvxTimingScope timing(vxModuleManagerTimingGate(), "IvxProvider::Initialize", nullptr,
                          owner_.core, component.c_str(), true, 0);
    const HRESULT hr =
        CvxProviderWrapper::Initialize(provider, owner_.core, nullptr, owner_.site, 1);
    timing.Stop(true);
    return SUCCEEDED(hr);
}

void CvxProviderModule::ReadDependencies(IvxProvider2* provider2) {
    dependencies_.clear();
    PatternArray patterns;
    CvxTimingScope timing(vxModuleManagerTimingGate(), "IvxProvider::GetCacheDependencyFiles",
                          nullptr, owner_.core, "", true, 0);
    const HRESULT hr = provider2->GetCacheDependencyFiles(patterns.Out(), patterns.Count(), 1);
    timing.Stop(true);
    if (hr != S_OK) {
        return;
    }
    for (ULONG i = 0; i < patterns.size(); ++i) {
        DependencyEntry entry;
        entry.pattern = String(patterns[i]);
        ListModuleFolder(entry.files, entry.pattern);
        dependencies_.push_back(std::move(entry));
    }
}

void CvxProviderModule::ReadAnswers() {
    CkwComPtr<IvxProviderAnswers> source;
    source.Attach(CkwComQI<IvxProviderAnswers>(IID_IvxProviderAnswers, provider_));
    if (source == nullptr || !answers_.empty()) {
        return;  // answers read from the cache stay as they are
    }
    AnswerArrays given;
    if (FAILED(source->GetAnswers(given.Questions(), given.Texts(), given.Count()))) {
        return;
    }
    for (ULONG i = 0; i < given.size(); ++i) {
        auto at = answers_.emplace(given.Question(i), AnswerText{nullptr});
        at->second.text = given.TakeText(i);
    }
}

IvxProvider* CvxProviderModule::GetProvider(bool load) {
    if (provider_ == nullptr && load) {
        try {
            Load(id_, path_);
        } catch (...) {
            // A failed load on demand, as a failed registration: a provider
            // initialised before the failure is finalised and released.
            ReleaseProvider();
        }
    }
    return provider_;
}

bool CvxProviderModule::IsPathValid() const { return vxPathExists(path_); }

bool CvxProviderModule::IsCacheCurrent() const {
    if (!vxPathExists(path_) ||
        kw::zul::osdep::GetFileModificationTime(path_) != modificationTime_) {
        return false;
    }
    for (const DependencyEntry& entry : dependencies_) {
        std::map<String, kw::zul::AbsTime> now;
        ListModuleFolder(now, entry.pattern);
        if (now != entry.files) {
            return false;
        }
    }
    return true;
}

void CvxProviderModule::ListModuleFolder(std::map<String, kw::zul::AbsTime>& files,
                                         const String& pattern) {
    files.clear();
    for (const String& file : kw::zul::osdep::FindFiles(pattern)) {
        files[file] = kw::zul::osdep::GetFileModificationTime(file);
    }
}

std::vector<IvxAnswer*> CvxProviderModule::GetAnswers(const GUID& question) const {
    std::vector<CkwComPtr<IvxAnswer>> made;
    const auto [first, last] = answers_.equal_range(question);
    for (auto at = first; at != last; ++at) {
        CkwComPtr<IvxAnswer> answer;
        CvxAnswer* object = CKWComObject<CvxAnswer>::CreateInstanceOrThrow();
        answer.Attach(object);
        const HRESULT hr = object->Init(id_, at->second.text);
        if (FAILED(hr)) {
            KWThrowHResult(hr);
        }
        made.push_back(std::move(answer));
    }
    std::vector<IvxAnswer*> out;
    out.reserve(made.size());
    for (CkwComPtr<IvxAnswer>& answer : made) {
        out.push_back(answer.Detach());
    }
    return out;
}

void CvxProviderModule::WriteCacheRecord(CkwOutStream& out) const {
    out << id_ << path_ << modificationTime_;
    out << static_cast<uint32_t>(dependencies_.size());
    for (const DependencyEntry& entry : dependencies_) {
        out << entry.pattern << static_cast<uint32_t>(entry.files.size());
        for (const auto& [file, time] : entry.files) {
            out << file << time;
        }
    }
    out << static_cast<uint32_t>(answers_.size());
    for (const auto& [question, answer] : answers_) {
        // "u32 length, then the characters" is a string value; a null text
        // has length 0.
        out << question << String(answer.text);
    }
}

void CvxProviderModule::ReadCacheRecord(CvxProviderCacheReader& in) {
    // Strings are swapped into place: they have no move assignment.
    id_ = in.ReadGuid();
    String path = in.ReadString();
    path_.swap(path);
    modificationTime_ = in.ReadTime();
    dependencies_.clear();
    const uint32_t dependencyCount = in.ReadCount();
    for (uint32_t i = 0; i < dependencyCount; ++i) {
        DependencyEntry entry;
        String pattern = in.ReadString();
        entry.pattern.swap(pattern);
        const uint32_t fileCount = in.ReadCount();
        for (uint32_t j = 0; j < fileCount; ++j) {
            String file = in.ReadString();
            entry.files[file] = in.ReadTime();
        }
        dependencies_.push_back(std::move(entry));
    }
    FreeAnswers();
    const uint32_t answerCount = in.ReadCount();
    for (uint32_t i = 0; i < answerCount; ++i) {
        const GUID question = in.ReadGuid();
        auto at = answers_.emplace(question, AnswerText{nullptr});
        at->second.text = in.ReadText();
    }
}
