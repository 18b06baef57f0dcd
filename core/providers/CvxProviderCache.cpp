// The provider cache image and file: bounded reading, writing, and the
// replace-by-rename of the file.
#include "core/providers/CvxProviderCache.h"

#include <bit>
#include <cstring>
#include <memory>

#include "core/providers/CvxProviderModule.h"
#include "kw/zul/osdep/BinaryFile.h"
#include "kw/zul/osdep/GetFileSize.h"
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

void ReadModuleSet(CvxProviderCacheReader& in, CvxProviderTables& tables,
                   CvxProviderTables::ModuleSet& set,
                   const CvxProviderCache::ModuleResolver& resolve) {
    const uint32_t n = in.ReadCount();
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
    const uint32_t n = in.ReadCount();
    for (uint32_t i = 0; i < n; ++i) {
        const GUID key = in.ReadGuid();
        ReadModuleSet(in, tables, index[key], resolve);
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

// The whole file, read in one go into a buffer of its size; throws when it
// cannot be read or is larger than any stream holds.
std::vector<uint8_t> ReadWholeFile(const String& path) {
    kw::zul::osdep::BinaryFile file(path, kw::zul::osdep::BinaryFile::Mode::Read);
    const int64_t size = kw::zul::osdep::GetFileSize(path);
    if (size < 0 || size >= 0x7FFFFFFF) {
        throw CkwStreamException();
    }
    // One byte more than the size, so that a file that grew is noticed.
    std::vector<uint8_t> data(static_cast<size_t>(size) + 1);
    size_t used = 0;
    for (;;) {
        const int32_t n = file.Read(data.data() + used, static_cast<uint32_t>(data.size() - used));
        if (n < 0) {
            throw CkwStreamException();
        }
        if (n == 0) {
            data.resize(used);
            return data;
        }
        used += static_cast<size_t>(n);
        if (used == data.size()) {
            throw CkwStreamException();  // the file changed while it was read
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
    for (auto at = modules.begin(); at != modules.end(); ++at) {
        if (at->second == module) {
            modules.erase(at);
            return;
        }
    }
}

CvxProviderCacheReader::CvxProviderCacheReader(const uint8_t* data, size_t size)
    : cursor_(data), end_(data + size) {
    swap_ = *Take(1) != CkwStreamBase::kNativeByteOrder;
    Take(3 * sizeof(uint32_t));  // the header words, 0 in every cache file
}

const uint8_t* CvxProviderCacheReader::Take(size_t n) {
    if (static_cast<size_t>(end_ - cursor_) < n) {
        throw CkwEndOfStreamException();
    }
    const uint8_t* at = cursor_;
    cursor_ += n;
    return at;
}

template <class T>
T CvxProviderCacheReader::ReadNumber() {
    T value;
    std::memcpy(&value, Take(sizeof value), sizeof value);
    if (swap_) {
        if constexpr (sizeof(T) == 2) {
            value = static_cast<T>(__builtin_bswap16(value));
        } else if constexpr (sizeof(T) == 4) {
            value = static_cast<T>(__builtin_bswap32(value));
        } else {
            value = static_cast<T>(__builtin_bswap64(value));
        }
    }
    return value;
}

uint32_t CvxProviderCacheReader::ReadU32() { return ReadNumber<uint32_t>(); }

GUID CvxProviderCacheReader::ReadGuid() {
    GUID value;
    value.Data1 = ReadNumber<uint32_t>();
    value.Data2 = ReadNumber<uint16_t>();
    value.Data3 = ReadNumber<uint16_t>();
    std::memcpy(value.Data4, Take(sizeof value.Data4), sizeof value.Data4);
    return value;
}

kw::zul::AbsTime CvxProviderCacheReader::ReadTime() {
    const auto seconds = static_cast<int64_t>(ReadNumber<uint64_t>());
    const double fraction = std::bit_cast<double>(ReadNumber<uint64_t>());
    return kw::zul::AbsTime(static_cast<double>(seconds), fraction);
}

uint32_t CvxProviderCacheReader::ReadLength() {
    const uint32_t count = ReadU32();
    if (count > static_cast<size_t>(end_ - cursor_) / sizeof(wchar_t)) {
        throw CkwEndOfStreamException();
    }
    return count;
}

String CvxProviderCacheReader::ReadString() {
    const uint32_t count = ReadLength();
    String value(count, L'\0');
    if (count > 0) {
        std::memcpy(&value[0], Take(count * sizeof(wchar_t)), count * sizeof(wchar_t));
        if (swap_) {
            for (uint32_t i = 0; i < count; ++i) {
                value[i] = static_cast<wchar_t>(__builtin_bswap32(static_cast<uint32_t>(value[i])));
            }
        }
    }
    return value;
}

uint32_t CvxProviderCacheReader::ReadCount() {
    const uint32_t count = ReadU32();
    if (static_cast<int32_t>(count) <= 0) {
        return 0;
    }
    if (count > static_cast<size_t>(end_ - cursor_)) {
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

void Read(const uint8_t* data, size_t size, CvxProviderTables& tables,
          const ModuleFactory& makeModule, const ModuleResolver& resolve) {
    CvxProviderCacheReader in(data, size);
    const uint32_t moduleCount = in.ReadCount();
    for (uint32_t i = 0; i < moduleCount; ++i) {
        std::unique_ptr<CvxProviderModule> module = makeModule();
        module->ReadCacheRecord(in);
        // Records come in GUID order, so each one normally goes at the end.
        const GUID id = module->GetProviderID();
        const bool last = tables.modules.empty() ||
                          CvxGuidLess()(tables.modules.rbegin()->first, id);
        if (last || tables.modules.find(id) == tables.modules.end()) {
            tables.modules.emplace_hint(last ? tables.modules.end() : tables.modules.begin(), id,
                                        module.get());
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
        const std::vector<uint8_t> data = ReadWholeFile(path);
        Read(data.data(), data.size(), tables, makeModule, resolve);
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
            const int32_t n = file.Write(image.data() + written,
                                         static_cast<uint32_t>(image.size() - written));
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
