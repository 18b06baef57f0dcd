// CvxProviderModule: one provider module the module manager knows, with the
// file it lives in, the files its cache record depends on and the answers its
// provider gives; once loaded, the opened library and the provider object.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "IvxProvider.h"
#include "core/providers/CvxProviderOwner.h"
#include "kw/zul/AbsTime.h"
#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {
class SharedLibrary;
}
class CkwOutStream;
class CvxProviderCacheReader;
struct IvxAnswer;

// A module is not loaded (no provider) or loaded (one reference to the
// provider held). It has no lock of its own: every call runs under the
// manager's lock, so provider code called from Load and from the destructor
// runs with that lock held. Never copied.
class CvxProviderModule {
public:
    // One glob pattern the provider named, with each file that matched it and
    // that file's modification time. File names compare without regard to
    // case, as the cache record keeps them; on a case-sensitive file system
    // two names that differ only in case count as one.
    struct DependencyEntry {
        kw::zul::String pattern;
        std::map<kw::zul::String, kw::zul::AbsTime> files;
    };

    // owner must outlive the module.
    explicit CvxProviderModule(const CvxProviderOwner& owner);
    // Finalises and releases a held provider, then unloads the library (in
    // that order), then frees the answers.
    ~CvxProviderModule();
    CvxProviderModule(const CvxProviderModule&) = delete;
    CvxProviderModule& operator=(const CvxProviderModule&) = delete;

    // Stores id and path and loads: opens the library, calls its entry point
    // ("vxGetProvider", else "_vxGetProvider@8") with the owner's flag,
    // requires IvxProvider2, initialises the provider with the core, no
    // configuration store, the site and flags 1, registers the change
    // notifier, reads the dependency patterns and, unless answers are held
    // already, the provider's answers. True when the provider is loaded and
    // initialised. Exceptions of the entry point, of the dependency and
    // answers queries and of the pattern search pass on; calls made through
    // CvxProviderWrapper never throw.
    bool Load(const GUID& id, const kw::zul::String& path);

    // The provider without an added reference. With load true a module
    // without a provider loads first; an exception during that load counts as
    // a failed load (a provider initialised before it is finalised and
    // released, and null is answered). With load false nothing is loaded.
    IvxProvider* GetProvider(bool load);

    const GUID& GetProviderID() const { return id_; }
    kw::zul::String GetPath() const { return path_; }
    // Whether the path names an existing file or directory.
    bool IsPathValid() const;
    // Whether the file's modification time is the one recorded and every
    // dependency pattern lists exactly the recorded files with their times.
    bool IsCacheCurrent() const;

    const std::vector<DependencyEntry>& GetDependencies() const { return dependencies_; }
    // Every file matching pattern, with its modification time.
    static void ListModuleFolder(std::map<kw::zul::String, kw::zul::AbsTime>& files,
                                 const kw::zul::String& pattern);

    // A new answer object (one reference each, for the caller) for every
    // stored answer to question, in the order stored. A failed creation is
    // thrown as a long holding its HRESULT; the answers made before are
    // released.
    std::vector<IvxAnswer*> GetAnswers(const GUID& question) const;
    size_t GetAnswerCount() const { return answers_.size(); }

    // The module record of the cache file. ReadCacheRecord throws the
    // stream layer's errors on damaged or short data; the module is then
    // incomplete and must be discarded.
    void WriteCacheRecord(CkwOutStream& out) const;
    void ReadCacheRecord(CvxProviderCacheReader& in);

private:
    struct AnswerText {
        OLECHAR* text;  // length-prefixed, owned; null for an answer without text
    };
    // Ordered by question in the system's GUID order; answers to one
    // question keep the order in which they were added.
    using AnswerMap = std::multimap<GUID, AnswerText, CvxGuidLess>;

    // The load steps after id and path are stored, between Load's trace
    // records, which show the two arguments.
    bool LoadStored(const GUID& id, const wchar_t* path);
    // The load steps after the library is open and the provider is held.
    bool InitializeProvider(IvxProvider* provider);
    void ReadDependencies(IvxProvider2* provider2);
    void ReadAnswers();
    void ReleaseProvider();
    void FreeAnswers();

    std::unique_ptr<kw::zul::osdep::SharedLibrary> library_;  // null before the first load
    IvxProvider* provider_ = nullptr;                          // one reference; null while not loaded
    GUID id_{};
    kw::zul::String path_;
    kw::zul::AbsTime modificationTime_ = kw::zul::AbsTime::Earliest;  // until a load or a record
    std::vector<DependencyEntry> dependencies_;
    AnswerMap answers_;
    const CvxProviderOwner& owner_;
};
