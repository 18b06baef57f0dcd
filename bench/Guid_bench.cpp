// GUID text parsing and formatting, side by side with libuuid's parser and
// upper-case formatter on the same values.
#include <benchmark/benchmark.h>
#include <uuid/uuid.h>

#include <array>
#include <vector>

#include "kw/zul/Guid.h"
#include "kw/zul/osdep/CreateGuid.h"

namespace {

// Each benchmark builds a table of this many GUIDs before its timed loop and cycles through it
// with the index modulo this count, so no table may be shorter. The libuuid peers convert their
// table to bytes first, and the parsers format their texts first, which leaves only the conversion
// under test inside the timing.
constexpr int kValues = 64;

std::vector<kw::zul::Guid> Values() {
    std::vector<kw::zul::Guid> values(kValues);
    for (auto& g : values) {
        g.Create();
    }
    return values;
}

// The same 16 bytes in libuuid's form (big-endian fields).
uuid_t* UuidValues(const std::vector<kw::zul::Guid>& guids) {
    // The caller owns this array and must release it with delete[].
    auto* out = new uuid_t[guids.size()];
    for (size_t i = 0; i < guids.size(); ++i) {
        const GUID& g = guids[i];
        uint8_t* u = out[i];
        // Shifting puts the high byte first whatever the host's byte order: a Data1 of 0x11223344
        // becomes 11 22 33 44, where memcpy on a little-endian machine would give 44 33 22 11.
        u[0] = static_cast<uint8_t>(g.Data1 >> 24);
        u[1] = static_cast<uint8_t>(g.Data1 >> 16);
        u[2] = static_cast<uint8_t>(g.Data1 >> 8);
        u[3] = static_cast<uint8_t>(g.Data1);
        u[4] = static_cast<uint8_t>(g.Data2 >> 8);
        u[5] = static_cast<uint8_t>(g.Data2);
        u[6] = static_cast<uint8_t>(g.Data3 >> 8);
        u[7] = static_cast<uint8_t>(g.Data3);
        // Data4 is already a byte array, so it has no order to change and fills bytes 8 to 15 as
        // it stands.
        for (int k = 0; k < 8; ++k) {
            u[8 + k] = g.Data4[k];
        }
    }
    return out;
}

void BM_GuidToString(benchmark::State& state) {
    const auto guids = Values();
    kw::zul::String out;
    size_t i = 0;
    for (auto _ : state) {
        guids[i++ % kValues].ToString(out);
        benchmark::DoNotOptimize(out.c_str());
    }
}
BENCHMARK(BM_GuidToString);

void BM_UuidUnparseUpper(benchmark::State& state) {
    const auto guids = Values();
    const uuid_t* uuids = UuidValues(guids);
    // 32 hex digits, 4 hyphens and the terminating null.
    char out[37];
    size_t i = 0;
    for (auto _ : state) {
        uuid_unparse_upper(uuids[i++ % kValues], out);
        benchmark::DoNotOptimize(out);
    }
    delete[] uuids;
}
BENCHMARK(BM_UuidUnparseUpper);

void BM_GuidParse(benchmark::State& state) {
    const auto guids = Values();
    std::vector<kw::zul::String> texts(kValues);
    for (int k = 0; k < kValues; ++k) {
        guids[k].ToString(texts[k]);
    }
    size_t i = 0;
    for (auto _ : state) {
        // The constructor does the parsing, so a new object is built on each pass.
        const kw::zul::Guid g(texts[i++ % kValues]);
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_GuidParse);

void BM_UuidParse(benchmark::State& state) {
    const auto guids = Values();
    const uuid_t* uuids = UuidValues(guids);
    std::vector<std::array<char, 37>> texts(kValues);
    for (int k = 0; k < kValues; ++k) {
        uuid_unparse_upper(uuids[k], texts[k].data());
    }
    size_t i = 0;
    uuid_t out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(uuid_parse(texts[i++ % kValues].data(), out));
        benchmark::DoNotOptimize(out);
    }
    delete[] uuids;
}
BENCHMARK(BM_UuidParse);

}  // namespace

BENCHMARK_MAIN();
