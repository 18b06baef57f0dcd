// CvxProviderModule: one provider module the module manager knows, with the
// file it lives in, the files its cache record depends on and the answers its
// provider gives; once loaded, the opened library and the provider object.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <span>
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

// A share in a provider module's opened library, which stays mapped while
// any share is held: the module holds one while it is loaded, and each bind
// record holds one for every module whose provider made an object the record
// keeps, so that the code of an item that outlives its core stays callable.
// The last share to go closes the library, on whichever thread drops it.
using CvxModuleHold = std::shared_ptr<const kw::zul::osdep::SharedLibrary>;

// A module is not loaded (no provider) or loaded (one reference to the
// provider held). It has no lock of its own: every call runs under the
// manager's lock, so provider code called from Load and from the destructor
// runs with that lock held. Never copied.
//
// A module is made with new, or in a CvxProviderModuleArena with the other
// modules of one cache image; either is deleted with delete, which gives its
// memory back to where it came from.
class CvxProviderModule final {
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
    // Finalises and releases a held provider, then gives up its share in the
    // library (which unloads it unless a bind record holds a share), then
    // frees the answers.
    ~CvxProviderModule();
    CvxProviderModule(const CvxProviderModule&) = delete;
    CvxProviderModule& operator=(const CvxProviderModule&) = delete;

    static void* operator new(size_t size);
    // Frees the memory of a new-expression whose constructor threw.
    static void operator delete(void* memory) noexcept;
    // The delete-expression: destroys the module, then frees its memory or
    // gives its slot back to its arena.
    static void operator delete(CvxProviderModule* module, std::destroying_delete_t) noexcept;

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

    // A share in the opened library; null before a load.
    CvxModuleHold HoldLibrary() const { return library_; }

    const GUID& GetProviderID() const { return id_; }
    kw::zul::String GetPath() const { return texts_.Path(); }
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
    size_t GetAnswerCount() const { return texts_.Answers().size(); }

    // The module record of the cache file. ReadCacheRecord throws the
    // stream layer's errors on damaged or short data; the module is then
    // incomplete and must be discarded.
    void WriteCacheRecord(CkwOutStream& out) const;
    void ReadCacheRecord(CvxProviderCacheReader& in);
    // The fewest bytes of a module record: GUID, empty path, time and two
    // counts of 0.
    static constexpr size_t kLeastRecordBytes = 16 + 4 + 16 + 4 + 4;

private:
    friend class CvxProviderModuleArena;
    struct Block;

    // The module's path and its answers in one allocation (none while the
    // path is empty and there are no answers): a header, the answers ordered
    // by question in the system's GUID order (answers to one question keep
    // the order in which they were added), then the path's characters and
    // each answer's text, each followed by a null. An answer's text ends at
    // its first null, as every copy of it does. Built whole, then only read.
    class Texts {
    public:
        struct Answer {
            GUID question;
            uint32_t offset;  // of the text's first character, after the path's null
            uint32_t length;  // characters before the text's null
            bool null;        // an answer without text
        };

        Texts() = default;
        // Room for a path of pathLength characters, to be written to
        // PathChars(), and for answerCount answers with textChars characters
        // in all, to be added in order; Seal when they are in.
        Texts(uint32_t pathLength, uint32_t answerCount, size_t textChars);
        // The same in room of Bytes(...) bytes that the caller owns and keeps
        // until this block goes (an arena's); nothing is freed.
        Texts(void* room, uint32_t pathLength, uint32_t answerCount);
        // The bytes of a block for such a path and answers.
        static size_t Bytes(uint32_t pathLength, uint32_t answerCount, size_t textChars);

        wchar_t* PathChars() { return Chars(); }
        // Adds the next answer: fill writes its length characters, none of
        // them null, to the pointer it gets (the null is added after them).
        template <class Fill>
        void AddAnswer(const GUID& question, bool null, uint32_t length, const Fill& fill);
        // Reads count answers of a cache record and adds them, as long as
        // fits(c) holds for the characters c of the texts (nulls not
        // counted) with the next one's; false, with the answers before that
        // one added, when it does not. Throws the reader's errors.
        template <class Fits>
        bool ReadAnswers(CvxProviderCacheReader& in, uint32_t count, const Fits& fits);
        // Orders the answers by question, keeping the order of equal ones.
        void Seal();

        kw::zul::String Path() const;
        // The path as a null-terminated text ("" when there is none).
        const wchar_t* PathText() const;
        std::span<const Answer> Answers() const;
        // An answer's null-terminated text, or null for an answer without.
        const wchar_t* Text(const Answer& answer) const;

        // A block with path and this block's answers.
        Texts WithPath(const kw::zul::String& path) const;

    private:
        struct Header {
            uint32_t pathLength;
            uint32_t answerCount;
            uint32_t added;      // answers added so far
            uint32_t textsUsed;  // characters used after the path's null
            bool owned;          // allocated by this class (not in an arena)
        };
        struct Free {
            void operator()(Header* block) const noexcept {
                if (block->owned) {
                    ::operator delete(block);
                }
            }
        };
        Answer* AnswerSlots() const { return reinterpret_cast<Answer*>(block_.get() + 1); }
        wchar_t* Chars() const {
            return reinterpret_cast<wchar_t*>(AnswerSlots() + block_->answerCount);
        }

        std::unique_ptr<Header, Free> block_;
    };

    // The load steps after id and path are stored, between Load's trace
    // records, which show the two arguments.
    bool LoadStored(const GUID& id, const wchar_t* path);
    // The load steps after the library is open and the provider is held.
    bool InitializeProvider(IvxProvider* provider);
    void ReadDependencies(IvxProvider2* provider2);
    void ReadAnswers();
    void ReleaseProvider();

    std::shared_ptr<kw::zul::osdep::SharedLibrary> library_;  // null before the first load
    IvxProvider* provider_ = nullptr;  // one reference; null while not loaded
    GUID id_{};
    kw::zul::AbsTime modificationTime_ = kw::zul::AbsTime::Earliest;  // until a load or a record
    std::vector<DependencyEntry> dependencies_;
    Texts texts_;  // the path and the answers
    const CvxProviderOwner& owner_;
    Block* block_ = nullptr;  // the arena's memory the module lives in; null when made by new
};

// The modules of one cache image made in one allocation, with room for their
// paths and answers: count modules and textBytes of room for their texts,
// which the modules read from the image take in turn while it lasts (the
// texts of one that does not fit what is left are allocated apart). A module
// made here is deleted like any other, on any thread; the allocation goes
// when the arena and every module made in it have gone.
class CvxProviderModuleArena {
public:
    CvxProviderModuleArena(size_t count, size_t textBytes);
    ~CvxProviderModuleArena();
    CvxProviderModuleArena(const CvxProviderModuleArena&) = delete;
    CvxProviderModuleArena& operator=(const CvxProviderModuleArena&) = delete;

    // A new, unloaded module in the next free slot; throws std::length_error
    // when all count have been made. Its texts are laid in the arena's room
    // while that lasts, and allocated apart after.
    CvxProviderModule* Make(const CvxProviderOwner& owner);

private:
    CvxProviderModule::Block* block_;
    size_t count_;
    size_t made_ = 0;
};
