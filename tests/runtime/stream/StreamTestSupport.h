// Helpers shared by the stream tests: golden files (annotated hex written
// by hand beside the tests), memory streams made from bytes, and the bytes
// of a stream.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IkwStream.h"
#include "TestSupport.h"
#include "runtime/com/ComObject.h"
#include "runtime/stream/CkwMemoryStream.h"

namespace streamtest {

using Bytes = std::vector<uint8_t>;

// Hex byte pairs, with '#' starting a comment that runs to the end of the line.
inline Bytes ParseHex(const std::string& text) {
    Bytes bytes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return bytes;
}

inline std::filesystem::path GoldenDirectory() {
    return std::filesystem::path(__FILE__).parent_path() / "golden";
}

// The bytes of golden/<name>.hex.
inline Bytes Golden(const std::string& name) {
    std::ifstream in(GoldenDirectory() / (name + ".hex"));
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return ParseHex(text.str());
}

using MemoryStream = CkwComPtr<CkwMemoryStream>;

inline MemoryStream NewMemoryStream() {
    MemoryStream stream;
    stream.Attach(CKWComObject<CkwMemoryStream>::CreateInstanceOrThrow());
    return stream;
}

// A memory stream holding bytes, positioned at its start; its directory is
// not read.
inline MemoryStream MemoryStreamWith(const Bytes& bytes) {
    MemoryStream stream = NewMemoryStream();
    ULONG done = 0;
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done), S_OK);
    stream->Seek(0, kwStreamSeekSet, nullptr);
    return stream;
}

inline uint64_t PositionOf(IkwStream* stream) {
    uint64_t position = 0;
    stream->Seek(0, kwStreamSeekCurrent, &position);
    return position;
}

inline uint64_t SizeOf(IkwStream* stream) {
    const uint64_t position = PositionOf(stream);
    uint64_t size = 0;
    stream->Seek(0, kwStreamSeekEnd, &size);
    stream->Seek(static_cast<int64_t>(position), kwStreamSeekSet, nullptr);
    return size;
}

// Every byte of the stream; the position is left where it was.
inline Bytes Contents(IkwStream* stream) {
    const uint64_t position = PositionOf(stream);
    const uint64_t size = SizeOf(stream);
    Bytes bytes(size);
    stream->Seek(0, kwStreamSeekSet, nullptr);
    ULONG done = 0;
    if (size > 0) {
        EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(size), &done), S_OK);
    }
    stream->Seek(static_cast<int64_t>(position), kwStreamSeekSet, nullptr);
    return bytes;
}

// Read for the test streams over a vector: count bytes from position, or
// what is there.
inline HRESULT ReadFromVector(const Bytes& data, size_t& position, void* buffer, ULONG count,
                              ULONG* done) {
    const auto n = static_cast<ULONG>(std::min<size_t>(count, data.size() - position));
    std::copy(data.begin() + static_cast<long>(position),
              data.begin() + static_cast<long>(position + n), static_cast<uint8_t*>(buffer));
    position += n;
    if (done != nullptr) {
        *done = n;
    }
    return n == count ? S_OK : KW_E_END_OF_STREAM;
}

// A heap copy of bytes for AttachBuffer, which takes ownership.
inline uint8_t* HeapCopy(const Bytes& bytes) {
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    std::copy(bytes.begin(), bytes.end(), copy);
    return copy;
}

inline std::string Hex(const Bytes& bytes) {
    std::string text;
    char pair[4];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", b);
        text += pair;
    }
    return text;
}

}  // namespace streamtest
