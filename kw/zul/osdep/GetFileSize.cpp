// A file's size and modification time, from stat.
#include "kw/zul/osdep/GetFileSize.h"

#include <sys/stat.h>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/OSException.h"

namespace kw::zul::osdep {

// Both queries take their answer from stat on the narrowed path. They differ on failure: the size
// query throws, while the time query returns a sentinel time.
int64_t GetFileSize(const String& path) {
    AnsiString narrow(path);
    struct stat st;
    if (stat(narrow.c_str(), &st) != 0) {
        exception::Throw<PosixError>("kw/zul/osdep/GetFileSize", 46);
    }
    return static_cast<int64_t>(st.st_size);
}

AbsTime GetFileModificationTime(const String& path) {
    struct stat st;
    if (stat(AnsiString(path).c_str(), &st) != 0) return AbsTime::Earliest;
    const auto seconds = static_cast<uint64_t>(static_cast<int64_t>(st.st_mtime));
    // The 64-bit count is passed as its high and low 32-bit halves, so 4294967301 seconds becomes
    // 1 and 5.
    AbsTime time(static_cast<uint32_t>(seconds >> 32), static_cast<uint32_t>(seconds), 0, 0);
    int32_t status = 0;
    AbsTime::ShiftEpoch(AbsTime::kToAbsTime, AbsTime::kEpoch1970, time, status);
    return time;
}

}  // namespace kw::zul::osdep
