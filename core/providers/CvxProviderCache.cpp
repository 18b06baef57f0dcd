// The provider cache image and file: bounded reading, writing, and the
// replace-by-rename of the file.
#include "core/providers/CvxProviderCache.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/providers/CvxProviderModule.h"
#include "kw/zul/osdep/BinaryFile.h"
#include "kw/zul/osdep/path.h"
#include "runtime/com/ComObject.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/stream/CkwMemoryStream.h"
#include "runtime/stream/CkwStreamBase.h"
#include "runtime/stream/CkwStreamException.h"

using kw::zul::String;

namespace {

uint32_t SizeOf(IkwStream* stream) {
    uint64_t size = 0;
    stream->Seek(0, kwStreamSeekEnd, &size);
    return static_cast<uint32_t>(size);
}

// The fewest bytes of a GUID: what a count of GUIDs is checked against
// before anything is reserved for it.
constexpr size_t kGuidBytes = CvxProviderCacheReader::kGuidBytes;

// Room for count items of at least itemBytes each, as far as the bytes left
// can hold them: an honest count of a cut file reserves no more than is there.
size_t Bounded(uint32_t count, size_t itemBytes, const CvxProviderCacheReader& in) {
    return std::min<size_t>(count, in.Remaining() / itemBytes);
}

// Scratch room for the modules of one provider set, kept for every set of
// an image.
using ModuleList = std::vector<CvxProviderModule*>;

// Reads a provider set into the set that find() gives (making its entry when
// there is none). The set is looked up once, before the set is read, and
// again after each resolve (which may run provider code that changes the
// tables). The modules found in the table are gathered in read and entered
// in one go, and before resolve runs. What was read before the image ends
// stays in the set.
template <class Find>
void ReadModuleSet(CvxProviderCacheReader& in, CvxProviderTables& tables, const Find& find,
                   const CvxProviderCache::ModuleResolver& resolve, ModuleList& read) {
    CvxProviderTables::ModuleSet* set = &find();
    const uint32_t n = in.ReadCount();
    read.clear();
    read.reserve(Bounded(n, kGuidBytes, in));
    const auto enter = [&] {
        set->insert(read.begin(), read.end());
        read.clear();
    };
    try {
        const auto& modules = tables.modules;
        auto last = modules.begin();  // the module found last
        for (uint32_t i = 0; i < n; ++i) {
            const GUID id = in.ReadGuid();
            if (auto at = modules.find(id, last); at != modules.end()) {
                read.push_back(at->second.get());
                last = at;
            } else if (resolve) {
                enter();
                CvxProviderModule* module = resolve(id);
                set = &find();
                if (module != nullptr) {
                    set->insert(module);
                }
                last = modules.begin();  // resolve may have entered modules
            }
        }
    } catch (...) {
        enter();
        throw;
    }
    enter();
}

void ReadIndex(CvxProviderCacheReader& in, CvxProviderTables& tables,
               CvxProviderTables::Index& index, const CvxProviderCache::ModuleResolver& resolve,
               ModuleList& read) {
    const uint32_t n = in.ReadCount();
    index.reserve(index.size() + Bounded(n, kGuidBytes + 4, in));
    for (uint32_t i = 0; i < n; ++i) {
        const GUID key = in.ReadGuid();
        // The entry is made before its set is read and stays when the set is
        // empty.
        ReadModuleSet(
            in, tables, [&]() -> CvxProviderTables::ModuleSet& { return index[key]; }, resolve,
            read);
    }
}

// Reads the module records into one arena, in one pass. The arena has a
// slot for as many records as the bytes left can hold and, for their texts,
// room of the bytes left, measured by no pass of its own: a record's path and
// answers take no more in the room than in the image while it has at most
// one answer (one with more may take more; texts that do not fit what is
// left are allocated apart). A record cut short enters no module; the ones
// before it stay.
void ReadModules(CvxProviderCacheReader& in, CvxProviderTables& tables,
                 const CvxProviderOwner& owner) {
    const uint32_t count = in.ReadCount();
    if (count == 0) {
        return;
    }
    const size_t slots = Bounded(count, CvxProviderModule::kLeastRecordBytes, in);
    tables.modules.reserve(tables.modules.size() + slots);
    CvxProviderModuleArena arena(slots, in.Remaining());
    for (uint32_t i = 0; i < count; ++i) {
        // A record past the slots is cut short: the bytes left cannot hold it.
        std::unique_ptr<CvxProviderModule> module(i < slots ? arena.Make(owner)
                                                            : new CvxProviderModule(owner));
        module->ReadCacheRecord(in);
        // Records come in GUID order, so each one normally goes at the
        // end. A duplicate is not taken: module destroys it. id stays
        // valid while its owner moves.
        const GUID& id = module->GetProviderID();
        tables.modules.try_emplace(id, std::move(module));
    }
}

void WriteModuleSet(CkwOutStream& out, const CvxProviderTables::ModuleSet& set) {
    out << static_cast<uint32_t>(set.size());
    for (const CvxProviderModule* module : set) {
        out << module->GetProviderID();
    }
}

void WriteIndex(CkwOutStream& out, const CvxProviderTables::Index& index) {
    out << static_cast<uint32_t>(index.size());
    for (const auto& [key, set] : index) {
        out << key;
        WriteModuleSet(out, set);
    }
}

// A file's bytes.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// The whole file, read in one go into a buffer of its size (left
// uninitialised: the read fills it); throws when it cannot be read or is
// larger than any stream holds. The size is the open file's.
FileBytes ReadWholeFile(const String& path) {
    kw::zul::osdep::BinaryFile file(path, kw::zul::osdep::BinaryFile::Mode::Read);
    const int64_t size = file.GetSize();
    if (size < 0 || size >= 0x7FFFFFFF) {
        throw CkwStreamException();
    }
    // One byte more than the size, so that a file that grew is noticed.
    const size_t room = static_cast<size_t>(size) + 1;
    FileBytes bytes{std::make_unique_for_overwrite<uint8_t[]>(room), 0};
    for (;;) {
        const int32_t n =
            file.Read(bytes.data.get() + bytes.size, static_cast<uint32_t>(room - bytes.size));
        if (n < 0) {
            throw CkwStreamException();
        }
        if (n == 0) {
            return bytes;
        }
        bytes.size += static_cast<size_t>(n);
        if (bytes.size == room) {
            throw CkwStreamException();  // the file changed while it was read
        }
        if (bytes.size == room - 1) {
            // A read asked for more stopped at the file's size: its end, with
            // no second read to find it.
            return bytes;
        }
    }
}

}  // namespace

CvxProviderTables::~CvxProviderTables() {
    for (auto& [id, module] : modules) {
        module.reset();
    }
}

std::unique_ptr<CvxProviderModule> CvxProviderTables::Detach(CvxProviderModule* module) {
    for (auto* index : {&classes, &interfaces}) {
        for (auto& [key, set] : *index) {
            set.erase(module);
        }
    }
    legacy.erase(module);
    // A module is entered under its provider GUID; the walk below finds one
    // that is not.
    auto at = modules.find(module->GetProviderID());
    if (at == modules.end() || at->second.get() != module) {
        at = std::find_if(modules.begin(), modules.end(),
                          [&](const auto& entry) { return entry.second.get() == module; });
    }
    if (at == modules.end()) {
        return nullptr;
    }
    std::unique_ptr<CvxProviderModule> detached = std::move(at->second);
    modules.erase(at);
    return detached;
}

CvxProviderCacheReader::CvxProviderCacheReader(const uint8_t* data, size_t size)
    : cursor_(data), end_(data + size) {
    swap_ = *Take(1) != CkwStreamBase::kNativeByteOrder;
    Take(3 * sizeof(uint32_t));  // the header words, 0 in every cache file
}

void CvxProviderCacheReader::Refuse() { throw CkwEndOfStreamException(); }

String CvxProviderCacheReader::ReadString() {
    uint32_t count = 0;
    const uint8_t* chars = ReadChars(count);
    String value(count, L'\0');
    if (count > 0) {
        CopyChars(&value[0], chars, count);
    }
    return value;
}

namespace CvxProviderCache {

void Read(const uint8_t* data, size_t size, CvxProviderTables& tables,
          const CvxProviderOwner& owner, const ModuleResolver& resolve) {
    CvxProviderCacheReader in(data, size);
    ReadModules(in, tables, owner);
    ModuleList read;
    ReadIndex(in, tables, tables.classes, resolve, read);
    ReadModuleSet(
        in, tables, [&]() -> CvxProviderTables::ModuleSet& { return tables.legacy; }, resolve,
        read);
    ReadIndex(in, tables, tables.interfaces, resolve, read);
}

std::vector<uint8_t> Write(const CvxProviderTables& tables) {
    CkwComPtr<CkwMemoryStream> stream;
    stream.Attach(CKWComObject<CkwMemoryStream>::CreateInstanceOrThrow());
    {
        CkwOutStream out(stream.Get());
        out << static_cast<uint32_t>(tables.modules.size());
        for (const auto& [id, module] : tables.modules) {
            module->WriteCacheRecord(out);
        }
        WriteIndex(out, tables.classes);
        WriteModuleSet(out, tables.legacy);
        WriteIndex(out, tables.interfaces);
    }
    const uint32_t size = SizeOf(stream.Get());
    const uint8_t* bytes = stream->GetBuffer();
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool LoadFile(const String& path, CvxProviderTables& tables, const CvxProviderOwner& owner,
              const ModuleResolver& resolve) {
    try {
        const FileBytes bytes = ReadWholeFile(path);
        Read(bytes.data.get(), bytes.size, tables, owner, resolve);
        return true;
    } catch (...) {
        // A damaged, short or unreadable file is no cache; what was read
        // before the damage stays.
        return false;
    }
}

void SaveFile(const String& path, const std::vector<uint8_t>& image) {
    namespace osdep = kw::zul::osdep;
    const String temporary = path + L".tmp";
    try {
        osdep::BinaryFile file(temporary, osdep::BinaryFile::Mode::Write |
                                              osdep::BinaryFile::Mode::Create |
                                              osdep::BinaryFile::Mode::Truncate);
        size_t written = 0;
        while (written < image.size()) {
            const int32_t n =
                file.Write(image.data() + written, static_cast<uint32_t>(image.size() - written));
            if (n <= 0) {
                throw CkwStreamException();
            }
            written += static_cast<size_t>(n);
        }
        file.Flush();
        file.Close();
        osdep::MoveFile(temporary, path);
    } catch (...) {
        try {
            if (osdep::FileExists(temporary)) {
                osdep::DeleteFile(temporary);
            }
        } catch (...) {
            // The temporary file stays; the next save truncates it.
        }
        throw CkwStreamException();
    }
}

}  // namespace CvxProviderCache
