// The provider cache image and file: bounded reading, writing, and the
// replace-by-rename of the file.
#include "core/CvxProviderCache.h"

#include <memory>

#include "core/CvxProviderModule.h"
#include "kw/zul/osdep/BinaryFile.h"
#include "kw/zul/osdep/path.h"
#include "runtime/com/ComObject.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/stream/CkwMemoryStream.h"
#include "runtime/stream/CkwStreamException.h"

using kw::zul::String;

namespace {

// Smallest encodings of the items a count stands for.
constexpr uint32_t kGuidBytes = 16;
constexpr uint32_t kModuleBytes = 16 + 4 + 16 + 4 + 4;  // GUID, empty path, time, two counts
constexpr uint32_t kIndexEntryBytes = 16 + 4;           // GUID, empty provider set

uint64_t Position(IkwStream* stream) {
    uint64_t position = 0;
    stream->Seek(0, kwStreamSeekCurrent, &position);
    return position;
}

uint32_t SizeOf(IkwStream* stream) {
    const uint64_t position = Position(stream);
    uint64_t size = 0;
    stream->Seek(0, kwStreamSeekEnd, &size);
    stream->Seek(static_cast<int64_t>(position), kwStreamSeekSet, nullptr);
    return static_cast<uint32_t>(size);
}

void ReadModuleSet(CvxProviderCacheReader& in, CvxProviderTables& tables,
                   CvxProviderTables::ModuleSet& set,
                   const CvxProviderCache::ModuleResolver& resolve) {
    const uint32_t n = in.ReadCount(kGuidBytes);
    for (uint32_t i = 0; i < n; ++i) {
        const GUID id = in.ReadGuid();
        CvxProviderModule* module = nullptr;
        if (auto at = tables.modules.find(id); at != tables.modules.end()) {
            module = at->second;
        } else if (resolve) {
            module = resolve(id);
        }
        if (module != nullptr) {
            set.insert(module);
        }
    }
}

void ReadIndex(CvxProviderCacheReader& in, CvxProviderTables& tables,
               CvxProviderTables::Index& index,
               const CvxProviderCache::ModuleResolver& resolve) {
    const uint32_t n = in.ReadCount(kIndexEntryBytes);
    for (uint32_t i = 0; i < n; ++i) {
        const GUID key = in.ReadGuid();
        ReadModuleSet(in, tables, index[key], resolve);
    }
}

void WriteModuleSet(CkwOutStream& out, const CvxProviderTables::ModuleSet& set) {
    out << static_cast<uint32_t>(set.size());
    // The set is ordered by pointer, so the GUID order in the image can differ between runs;
    // reading does not depend on it.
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

// The whole file, read in one go; throws when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const String& path) {
    kw::zul::osdep::BinaryFile file(path, kw::zul::osdep::BinaryFile::Mode::Read);
    std::vector<uint8_t> data;
    constexpr uint32_t kChunk = 65536;
    for (;;) {
        const size_t used = data.size();
        data.resize(used + kChunk);
        const int32_t n = file.Read(data.data() + used, kChunk);
        if (n < 0) {
            throw CkwStreamException();
        }
        data.resize(used + static_cast<size_t>(n));
        if (n == 0) {
            return data;
        }
        if (data.size() >= 0x7FFFFFFFu - kChunk) {
            throw CkwStreamException();  // larger than any stream holds
        }
    }
}

}  // namespace

CvxProviderTables::~CvxProviderTables() {
    for (auto& [id, module] : modules) {
        delete module;
    }
}

void CvxProviderTables::Detach(CvxProviderModule* module) {
    for (auto* index : {&classes, &interfaces}) {
        for (auto& [key, set] : *index) {
            set.erase(module);
        }
    }
    legacy.erase(module);
    // Searched by pointer, not by GUID, so the module is never dereferenced. The loop must end
    // after the erase, which invalidates at.
    for (auto at = modules.begin(); at != modules.end(); ++at) {
        if (at->second == module) {
            modules.erase(at);
            return;
        }
    }
}

CvxProviderCacheReader::CvxProviderCacheReader(IkwStream* stream)
    : stream_(stream), in_(stream), size_(SizeOf(stream)) {}

uint32_t CvxProviderCacheReader::BytesLeft() const {
    const uint64_t position = Position(stream_);
    return position >= size_ ? 0 : static_cast<uint32_t>(size_ - position);
}

uint32_t CvxProviderCacheReader::ReadU32() {
    uint32_t value = 0;
    in_ >> value;
    return value;
}

GUID CvxProviderCacheReader::ReadGuid() {
    GUID value{};
    in_ >> value;
    return value;
}

kw::zul::AbsTime CvxProviderCacheReader::ReadTime() {
    kw::zul::AbsTime value;
    in_ >> value;
    return value;
}

String CvxProviderCacheReader::ReadString() {
    String value;
    in_.ReadString(value, BytesLeft());
    return value;
}

uint32_t CvxProviderCacheReader::ReadCount(uint32_t minItemBytes) {
    const uint32_t count = ReadU32();
    if (static_cast<int32_t>(count) <= 0) {
        return 0;
    }
    if (static_cast<uint64_t>(count) * minItemBytes > BytesLeft()) {
        throw CkwEndOfStreamException();
    }
    return count;
}

OLECHAR* CvxProviderCacheReader::ReadText() {
    const String text = ReadString();
    if (text.empty()) {
        return nullptr;
    }
    OLECHAR* copy = kwAllocString(text.c_str());
    if (copy == nullptr) {
        KWThrowHResult(E_OUTOFMEMORY);
    }
    return copy;
}

namespace CvxProviderCache {

void Read(IkwStream* image, CvxProviderTables& tables, const ModuleFactory& makeModule,
          const ModuleResolver& resolve) {
    CvxProviderCacheReader in(image);
    const uint32_t moduleCount = in.ReadCount(kModuleBytes);
    for (uint32_t i = 0; i < moduleCount; ++i) {
        std::unique_ptr<CvxProviderModule> module(makeModule());
        module->ReadCacheRecord(in);
        const GUID id = module->GetProviderID();
        if (tables.modules.find(id) == tables.modules.end()) {
            tables.modules.emplace(id, module.get());
            module.release();
        }
    }
    ReadIndex(in, tables, tables.classes, resolve);
    ReadModuleSet(in, tables, tables.legacy, resolve);
    ReadIndex(in, tables, tables.interfaces, resolve);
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

bool LoadFile(const String& path, CvxProviderTables& tables, const ModuleFactory& makeModule,
              const ModuleResolver& resolve) {
    try {
        std::vector<uint8_t> data = ReadWholeFile(path);
        CkwComPtr<CkwMemoryStream> stream;
        stream.Attach(CKWComObject<CkwMemoryStream>::CreateInstanceOrThrow());
        if (FAILED(stream->AttachBuffer(data.data(), static_cast<uint32_t>(data.size()), true))) {
            return false;
        }
        Read(stream.Get(), tables, makeModule, resolve);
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
        // A write may take fewer bytes than asked, so the loop goes on from where the last one
        // ended.
        while (written < image.size()) {
            const int32_t n = file.Write(image.data() + written,
                                         static_cast<uint32_t>(image.size() - written));
            if (n <= 0) {
                throw CkwStreamException();
            }
            written += static_cast<size_t>(n);
        }
        // The order matters: the data is flushed and the file closed before the rename puts it in
        // place of the old one.
        file.Flush();
        file.Close();
        osdep::MoveFile(temporary, path);
    } catch (...) {
        // Leaving the try block has already destroyed file. The inner try keeps a failed cleanup
        // from replacing the CkwStreamException that callers expect.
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
