// The environment switch of call tracing: reading VXORV_TRACE and handing
// what it asks for to vxTraceInit.
#include "runtime/trace/TraceEnvironment.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "kw/zul/StringBase.h"

namespace {

constexpr uint32_t kKnownLevelBits = kvxTraceCalls | kvxTraceExceptions;
constexpr uint32_t kAllOutputs = kvxTraceToFile | kvxTraceToStdout | kvxTraceToStderr;
constexpr size_t kMaxFields = 4;

std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// A decimal number, or a hexadecimal one after "0x" or "0X", up to limit;
// nothing else around it (no sign, no spaces).
bool ReadNumber(std::string_view field, uint64_t limit, uint64_t& value) {
    int base = 10;
    if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
        field.remove_prefix(2);
        base = 16;
    }
    if (field.empty() || field.front() == '+' || field.front() == '-') {
        return false;
    }
    uint64_t parsed = 0;
    const auto [end, error] =
        std::from_chars(field.data(), field.data() + field.size(), parsed, base);
    if (error != std::errc() || end != field.data() + field.size() || parsed > limit) {
        return false;
    }
    value = parsed;
    return true;
}

bool Fail(std::string& why, const char* text) {
    why = text;
    return false;
}

}  // namespace

bool vxParseTraceSettings(std::string_view text, vxTraceSettings& settings, std::string& why) {
    const std::vector<std::string_view> fields = SplitFields(text);
    if (fields.size() > kMaxFields) {
        return Fail(why, "more than four fields");
    }
    for (std::string_view field : fields) {
        if (field.empty()) {
            return Fail(why, "an empty field");
        }
    }
    vxTraceSettings read;
    uint64_t number = 0;
    if (!ReadNumber(fields[0], UINT32_MAX, number) || (number & ~uint64_t{kKnownLevelBits}) != 0) {
        return Fail(why, "the level is not a number made of the bits 0x10 and 0x1");
    }
    read.level = static_cast<uint32_t>(number);
    if (fields.size() > 1) {
        if (!ReadNumber(fields[1], kAllOutputs, number) || number == 0) {
            return Fail(why, "the mask is not a number from 1 to 7");
        }
        read.mask = static_cast<uint32_t>(number);
    }
    if (fields.size() > 2) {
        read.directory = fields[2];
    } else if ((read.mask & kvxTraceToFile) != 0) {
        return Fail(why, "the mask selects the trace file but no directory is given");
    }
    if (fields.size() > 3) {
        if (!ReadNumber(fields[3], INT32_MAX, number)) {
            return Fail(why, "the threshold is not a number from 0 to 2147483647");
        }
        read.threshold = static_cast<int32_t>(number);
    }
    settings = std::move(read);
    return true;
}

void vxTraceInitFromValue(const char* value) {
    if (value == nullptr || *value == 0) {
        return;
    }
    vxTraceSettings settings;
    std::string why;
    kw::zul::String directory;
    bool readable = vxParseTraceSettings(value, settings, why);
    if (readable) {
        try {
            directory = kw::zul::String(settings.directory.c_str());
        } catch (...) {
            readable = false;
            why = "the directory is not text in the locale's encoding";
        }
    }
    if (!readable) {
        std::fprintf(stderr,
                     "vxOrv: %s=\"%s\" is not level[,mask[,directory[,threshold]]] (%s); "
                     "tracing stays off\n",
                     kvxTraceVariable, value, why.c_str());
        return;
    }
    vxTraceInit(settings.level, settings.mask,
                settings.directory.empty() ? nullptr : directory.c_str(), settings.threshold);
}

void vxTraceInitFromEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] { vxTraceInitFromValue(std::getenv(kvxTraceVariable)); });
}
