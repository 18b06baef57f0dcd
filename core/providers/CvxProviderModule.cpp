// Loading one provider module, its cache record and its answers.
#include "core/providers/CvxProviderModule.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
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

// Length-prefixed strings a provider hands over in task memory.
using TextArray = CkwTaskMemArray<OLECHAR*, kwFreeString>;

// With call tracing on, says on a line of its own why the module at path
// did not load; the load's exit record then shows false.
void TraceWhyNotLoaded(const wchar_t* path, const char* why, const char* detail = nullptr) {
    if ((vxTraceLevelWord() & kvxTraceCalls) == 0) {
        return;
    }
    std::string line = "Not loaded: ";
    line += kw::zul::AnsiString(path).c_str();
    line += ": ";
    line += why;
    if (detail != nullptr) {
        line += ": ";
        line += detail;
    }
    vxTraceWrite(' ', line.c_str(), false);
}

}  // namespace

// --- The path and the answers -----------------------------------------------

namespace {

// Blocks of texts follow one another in an arena's room at this alignment.
constexpr size_t kTextsAlignment = 8;

}  // namespace

size_t CvxProviderModule::Texts::Bytes(uint32_t pathLength, uint32_t answerCount,
                                       size_t textChars) {
    static_assert(alignof(Header) <= kTextsAlignment && alignof(Answer) <= kTextsAlignment);
    const size_t chars = size_t{pathLength} + 1 + textChars + answerCount;
    const size_t bytes = sizeof(Header) + answerCount * sizeof(Answer) + chars * sizeof(wchar_t);
    return (bytes + kTextsAlignment - 1) / kTextsAlignment * kTextsAlignment;
}

CvxProviderModule::Texts::Texts(uint32_t pathLength, uint32_t answerCount, size_t textChars) {
    void* memory = ::operator new(Bytes(pathLength, answerCount, textChars));
    block_.reset(new (memory) Header{pathLength, answerCount, 0, 0, true});
    Chars()[pathLength] = L'\0';
}

CvxProviderModule::Texts::Texts(void* room, uint32_t pathLength, uint32_t answerCount) {
    block_.reset(new (room) Header{pathLength, answerCount, 0, 0, false});
    Chars()[pathLength] = L'\0';
}

template <class Fill>
void CvxProviderModule::Texts::AddAnswer(const GUID& question, bool null, uint32_t length,
                                         const Fill& fill) {
    Header& header = *block_;
    wchar_t* text = Chars() + header.pathLength + 1 + header.textsUsed;
    fill(text);
    text[length] = L'\0';
    new (AnswerSlots() + header.added) Answer{question, header.textsUsed, length, null};
    ++header.added;
    header.textsUsed += length + 1;
}

void CvxProviderModule::Texts::Seal() {
    if (block_ == nullptr || block_->added < 2) {
        return;
    }
    Answer* first = AnswerSlots();
    Answer* last = first + block_->added;
    const auto byQuestion = [](const Answer& a, const Answer& b) {
        return CvxGuidLess()(a.question, b.question);
    };
    if (!std::is_sorted(first, last, byQuestion)) {
        std::stable_sort(first, last, byQuestion);
    }
}

kw::zul::String CvxProviderModule::Texts::Path() const {
    if (block_ == nullptr) {
        return String();
    }
    return String(Chars(), block_->pathLength);
}

const wchar_t* CvxProviderModule::Texts::PathText() const {
    return block_ == nullptr ? L"" : Chars();
}

std::span<const CvxProviderModule::Texts::Answer> CvxProviderModule::Texts::Answers() const {
    if (block_ == nullptr) {
        return {};
    }
    return {AnswerSlots(), block_->added};
}

const wchar_t* CvxProviderModule::Texts::Text(const Answer& answer) const {
    return answer.null ? nullptr : Chars() + block_->pathLength + 1 + answer.offset;
}

CvxProviderModule::Texts CvxProviderModule::Texts::WithPath(const String& path) const {
    const std::span<const Answer> answers = Answers();
    size_t textChars = 0;
    for (const Answer& answer : answers) {
        textChars += answer.length;
    }
    Texts made(path.length(), static_cast<uint32_t>(answers.size()), textChars);
    std::copy(path.begin(), path.end(), made.PathChars());
    for (const Answer& answer : answers) {
        made.AddAnswer(answer.question, answer.null, answer.length, [&](wchar_t* to) {
            std::copy_n(Chars() + block_->pathLength + 1 + answer.offset, answer.length, to);
        });
    }
    return made;
}

// --- The arena --------------------------------------------------------------

// An arena's memory: this header, the module slots, then the room for texts.
struct CvxProviderModule::Block {
    // The bytes before the first slot.
    static constexpr size_t HeaderBytes();

    Block(size_t holdCount, uint8_t* texts, size_t textBytes)
        : holds(holdCount), textsNext(texts), textsEnd(texts + textBytes) {}

    CvxProviderModule* Slot(size_t i) {
        return reinterpret_cast<CvxProviderModule*>(reinterpret_cast<uint8_t*>(this) +
                                                    HeaderBytes()) +
               i;
    }
    // The texts' room not yet taken: where it starts and its bytes.
    void* TextsRoom() const { return textsNext; }
    size_t TextsLeft() const { return static_cast<size_t>(textsEnd - textsNext); }
    // Takes the first bytes of what is left, at most TextsLeft().
    void TakeTexts(size_t bytes) { textsNext += bytes; }
    // Gives up n holds; the last one frees the memory.
    void Release(size_t n) noexcept {
        if (holds.fetch_sub(n, std::memory_order_acq_rel) == n) {
            this->~Block();
            ::operator delete(this);
        }
    }

    // The arena's own hold and one for each of its modules not yet deleted.
    std::atomic<size_t> holds;
    // The texts' room not yet taken; guarded by the lock its modules are
    // used under (the manager's).
    uint8_t* textsNext;
    uint8_t* const textsEnd;
};

constexpr size_t CvxProviderModule::Block::HeaderBytes() {
    constexpr size_t alignment = alignof(CvxProviderModule);
    static_assert(alignof(Block) <= alignment);
    return (sizeof(Block) + alignment - 1) / alignment * alignment;
}

// The arena holds a slot for each module it may still make, so that the
// memory stays while it makes them whatever is deleted meanwhile.
CvxProviderModuleArena::CvxProviderModuleArena(size_t count, size_t textBytes) : count_(count) {
    using Block = CvxProviderModule::Block;
    const size_t slotBytes = Block::HeaderBytes() + count * sizeof(CvxProviderModule);
    auto* memory = static_cast<uint8_t*>(::operator new(slotBytes + textBytes));
    block_ = new (memory) Block(count + 1, memory + slotBytes, textBytes);
}

CvxProviderModuleArena::~CvxProviderModuleArena() { block_->Release(count_ - made_ + 1); }

CvxProviderModule* CvxProviderModuleArena::Make(const CvxProviderOwner& owner) {
    if (made_ == count_) {
        throw std::length_error("CvxProviderModuleArena: every slot is used");
    }
    CvxProviderModule* module = ::new (block_->Slot(made_)) CvxProviderModule(owner);
    ++made_;
    module->block_ = block_;
    return module;
}

void* CvxProviderModule::operator new(size_t size) { return ::operator new(size); }

void CvxProviderModule::operator delete(void* memory) noexcept { ::operator delete(memory); }

void CvxProviderModule::operator delete(CvxProviderModule* module,
                                        std::destroying_delete_t) noexcept {
    Block* block = module->block_;
    module->~CvxProviderModule();
    if (block == nullptr) {
        ::operator delete(module);
    } else {
        block->Release(1);
    }
}

// --- The module -------------------------------------------------------------

CvxProviderModule::CvxProviderModule(const CvxProviderOwner& owner) : owner_(owner) {}

CvxProviderModule::~CvxProviderModule() {
    ReleaseProvider();
    library_.reset();
}

void CvxProviderModule::ReleaseProvider() {
    if (IvxProvider* provider = std::exchange(provider_, nullptr)) {
        CvxProviderWrapper::Finalize(provider, owner_.core);
        provider->Release();
    }
}

bool CvxProviderModule::Load(const GUID& id, const String& path) {
    id_ = id;
    // A load on demand passes the module's own path: its texts stay as they are.
    if (std::wstring_view(texts_.PathText()) != std::wstring_view(path.c_str(), path.length())) {
        texts_ = texts_.WithPath(path);
    }
    using Row = vxTracedRow<
        "bool CvxProviderModule::Load(const GUID&, const kw::zul::String&)",
        &vxMethodCall<&CvxProviderModule::LoadStored>::Call, vxNoPlugin,
        vxArgs<vxIn<"providerID", 0, vxArgKind::G>, vxIn<"lpModuleName", 1, vxArgKind::W>>>;
    return vxTraced<Row>::Call(this, id_, path.c_str());
}

bool CvxProviderModule::LoadStored(const GUID& /*id*/, const wchar_t* pathText) {
    const String path(pathText);
    modificationTime_ = kw::zul::osdep::GetFileModificationTime(path);
    // A library object left by an earlier failed attempt goes first.
    library_.reset();
    library_ = std::make_shared<kw::zul::osdep::SharedLibrary>(path, true, true);

    // The provider stays in a local holder until it is initialised: a
    // provider that is dropped before then is released, never finalised.
    CkwComPtr<IvxProvider> provider;
    if (!library_->IsLoaded()) {
        TraceWhyNotLoaded(pathText, "the library does not open", library_->GetLoadError().c_str());
    } else {
        void* entry = library_->GetSymbol(VX_GET_PROVIDER_NAME, true);
        if (entry == nullptr) {
            entry = library_->GetSymbol(VX_GET_PROVIDER_FALLBACK_NAME, true);
        }
        if (entry == nullptr) {
            TraceWhyNotLoaded(pathText, "it exports neither " VX_GET_PROVIDER_NAME
                                        " nor " VX_GET_PROVIDER_FALLBACK_NAME);
        } else {
            IvxProvider* made = nullptr;
            reinterpret_cast<vxGetProviderFunc>(entry)(
                owner_.shared ? VX_PROVIDER_FROM_SHARED_CORE : VX_PROVIDER_FROM_PRIVATE_CORE,
                &made);
            provider.Attach(made);
            if (provider == nullptr) {
                TraceWhyNotLoaded(pathText, "its entry point gave no provider");
            }
        }
    }

    bool loaded = false;
    if (provider != nullptr) {
        CkwComPtr<IvxProvider2> provider2;
        provider2.Attach(CkwComQI<IvxProvider2>(IID_IvxProvider2, provider));
        if (provider2 == nullptr) {
            TraceWhyNotLoaded(pathText, "its provider does not answer IvxProvider2");
            IvxsConfiguration* configuration = nullptr;
            if (owner_.legacyConfiguration &&
                SUCCEEDED(owner_.legacyConfiguration(&configuration)) && configuration != nullptr) {
                configuration->Release();  // a provider without IvxProvider2 is not loaded
            }
        } else if (!InitializeProvider(provider)) {
            TraceWhyNotLoaded(pathText, "its provider's Initialize failed");
        } else {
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
    const kw::zul::AnsiString component(GetPath());
    CvxTimingScope timing(vxModuleManagerTimingGate(), "IvxProvider::Initialize", nullptr,
                          owner_.core, component.c_str(), true, 0);
    const HRESULT hr =
        CvxProviderWrapper::Initialize(provider, owner_.core, nullptr, owner_.site, 1);
    timing.Stop(true);
    return SUCCEEDED(hr);
}

void CvxProviderModule::ReadDependencies(IvxProvider2* provider2) {
    dependencies_.clear();
    TextArray patterns;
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
    if (source == nullptr || !texts_.Answers().empty()) {
        return;  // answers read from the cache stay as they are
    }
    // Parallel arrays with one count.
    CkwTaskMemArray<GUID> questions;
    TextArray texts;
    const HRESULT hr = source->GetAnswers(questions.Out(), texts.Out(), texts.Count());
    *questions.Count() = *texts.Count();
    if (FAILED(hr)) {
        return;
    }
    const ULONG count = static_cast<ULONG>(std::min(questions.size(), texts.size()));
    if (count == 0) {
        return;
    }
    // The texts are copied into the module's block; the given ones go with
    // the arrays.
    auto length = [&](ULONG i) {
        return texts[i] == nullptr ? 0u : static_cast<uint32_t>(std::wcslen(texts[i]));
    };
    size_t textChars = 0;
    for (ULONG i = 0; i < count; ++i) {
        textChars += length(i);
    }
    const String path = GetPath();
    Texts made(path.length(), count, textChars);
    std::copy(path.begin(), path.end(), made.PathChars());
    for (ULONG i = 0; i < count; ++i) {
        const OLECHAR* text = texts[i];
        const uint32_t n = length(i);
        made.AddAnswer(questions[i], text == nullptr, n,
                       [&](wchar_t* to) { std::copy_n(text, n, to); });
    }
    made.Seal();
    texts_ = std::move(made);
}

IvxProvider* CvxProviderModule::GetProvider(bool load) {
    if (provider_ == nullptr && load) {
        try {
            Load(id_, GetPath());
        } catch (...) {
            // A failed load on demand, as a failed registration: a provider
            // initialised before the failure is finalised and released.
            ReleaseProvider();
        }
    }
    return provider_;
}

bool CvxProviderModule::IsPathValid() const { return vxPathExists(GetPath()); }

bool CvxProviderModule::IsCacheCurrent() const {
    const String path = GetPath();
    if (!vxPathExists(path) || kw::zul::osdep::GetFileModificationTime(path) != modificationTime_) {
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
    const std::span<const Texts::Answer> answers = texts_.Answers();
    const auto [first, last] =
        std::equal_range(answers.begin(), answers.end(), Texts::Answer{question, 0, 0, true},
                         [](const Texts::Answer& a, const Texts::Answer& b) {
                             return CvxGuidLess()(a.question, b.question);
                         });
    for (auto at = first; at != last; ++at) {
        CkwComPtr<IvxAnswer> answer;
        CvxAnswer* object = CKWComObject<CvxAnswer>::CreateInstanceOrThrow();
        answer.Attach(object);
        const HRESULT hr = object->Init(id_, texts_.Text(*at));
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
    out << id_ << GetPath() << modificationTime_;
    out << static_cast<uint32_t>(dependencies_.size());
    for (const DependencyEntry& entry : dependencies_) {
        out << entry.pattern << static_cast<uint32_t>(entry.files.size());
        for (const auto& [file, time] : entry.files) {
            out << file << time;
        }
    }
    const std::span<const Texts::Answer> answers = texts_.Answers();
    out << static_cast<uint32_t>(answers.size());
    for (const Texts::Answer& answer : answers) {
        // "u32 length, then the characters" is a string value; a null text
        // has length 0.
        out << answer.question << String(texts_.Text(answer));
    }
}

namespace {

// Passes over count answers (question, text); the characters of their texts.
size_t SkipAnswers(CvxProviderCacheReader& in, uint32_t count) {
    size_t chars = 0;
    for (uint32_t i = 0; i < count; ++i) {
        in.Skip(CvxProviderCacheReader::kGuidBytes);
        uint32_t length = 0;
        in.ReadChars(length);
        chars += length;
    }
    return chars;
}

}  // namespace

template <class Fits>
bool CvxProviderModule::Texts::ReadAnswers(CvxProviderCacheReader& in, uint32_t count,
                                           const Fits& fits) {
    for (uint32_t i = 0; i < count; ++i) {
        const GUID question = in.ReadGuid();
        uint32_t stored = 0;
        const uint8_t* chars = in.ReadChars(stored);
        // A text ends at its first null; one stored with no characters is none.
        const uint32_t length = CvxProviderCacheReader::CharsBeforeNull(chars, stored);
        // Used so far, without the nulls after the texts.
        if (!fits(size_t{block_->textsUsed} - block_->added + length)) {
            return false;
        }
        AddAnswer(question, stored == 0, length,
                  [&](wchar_t* to) { in.CopyChars(to, chars, length); });
    }
    return true;
}

void CvxProviderModule::ReadCacheRecord(CvxProviderCacheReader& in) {
    id_ = in.ReadGuid();
    uint32_t pathLength = 0;
    const uint8_t* path = in.ReadChars(pathLength);
    modificationTime_ = in.ReadTime();
    dependencies_.clear();
    const uint32_t dependencyCount = in.ReadCount();
    for (uint32_t i = 0; i < dependencyCount; ++i) {
        DependencyEntry entry;
        // Strings are swapped into place: they have no move assignment.
        String pattern = in.ReadString();
        entry.pattern.swap(pattern);
        const uint32_t fileCount = in.ReadCount();
        for (uint32_t j = 0; j < fileCount; ++j) {
            String file = in.ReadString();
            entry.files[file] = in.ReadTime();
        }
        dependencies_.push_back(std::move(entry));
    }
    const uint32_t answerCount = in.ReadCount();
    const uint8_t* firstAnswer = in.Position();
    // In the arena's room while it lasts: the answers are read once,
    // straight into it, as long as what they take fits what is left.
    if (block_ != nullptr && Texts::Bytes(pathLength, answerCount, 0) <= block_->TextsLeft()) {
        const size_t left = block_->TextsLeft();
        Texts texts(block_->TextsRoom(), pathLength, answerCount);
        in.CopyChars(texts.PathChars(), path, pathLength);
        size_t used = 0;  // characters of the texts read, without their nulls
        const auto fits = [&](size_t chars) {
            used = chars;
            return Texts::Bytes(pathLength, answerCount, chars) <= left;
        };
        if (texts.ReadAnswers(in, answerCount, fits)) {
            block_->TakeTexts(Texts::Bytes(pathLength, answerCount, used));
            texts.Seal();
            texts_ = std::move(texts);
            return;
        }
        in.Rewind(firstAnswer);  // the room stays untaken; the texts go apart
    }
    // Apart: the answers are read twice, once to size the block (and to find
    // that they are all there before anything is allocated), once to fill it.
    const size_t textChars = SkipAnswers(in, answerCount);
    in.Rewind(firstAnswer);
    Texts texts(pathLength, answerCount, textChars);
    in.CopyChars(texts.PathChars(), path, pathLength);
    texts.ReadAnswers(in, answerCount, [](size_t) { return true; });
    texts.Seal();
    texts_ = std::move(texts);
}
