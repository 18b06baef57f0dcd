// Time text through localtime_r/gmtime_r and strftime.
#include "kw/zul/osdep/AbsTimeToString.h"

#include <clocale>
#include <ctime>
#include <cwchar>
#include <vector>

#include "kw/zul/Exception.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kUnit = "kw/zul/osdep/AbsTimeToString";
constexpr int32_t kLineBadDigits = 574;
constexpr int32_t kLineLocalTime = 104;
constexpr int32_t kLineUniversalTime = 143;

constexpr uint32_t kMaxFractionDigits = 3;
constexpr uint32_t kPowersOfTen[] = {1, 10, 100, 1000};

// strftime's first buffer; a result that does not fit is retried in larger
// ones, since a return of 0 may also be a legitimately empty text.
constexpr size_t kFirstBuffer = 512;
constexpr size_t kMaxBuffer = 65536;

// True for the "S" of "%S" and "%#S" (index 0 never counts).
bool IsSecondsField(const String& format, uint32_t i) {
    if (i == 0 || format[i] != L'S') {
        return false;
    }
    return format[i - 1] == L'%' || (i >= 2 && format[i - 1] == L'#' && format[i - 2] == L'%');
}

// Puts the decimal point and the rounded fraction of t after every seconds
// field of format. A fraction that rounds up to a whole second advances t.
String InsertFraction(const String& format, AbsTime& t, uint32_t digits) {
    const double scale = kPowersOfTen[digits];
    const double x = t.GetFractionalSeconds() * scale + 0.5;
    uint32_t n = 0;
    if (x >= scale) {
        t += AbsTime(1);
    } else {
        n = static_cast<uint32_t>(x);
    }
    // The point is printed as text, never used as a format.
    wchar_t number[8];
    swprintf(number, std::size(number), L"%0*u", static_cast<int>(digits), n);
    String fraction = GetDecimalPoint();
    fraction += number;

    String out;
    for (uint32_t i = 0; i < format.length(); ++i) {
        out.push_back(format[i]);
        if (IsSecondsField(format, i)) {
            out += fraction;
        }
    }
    return out;
}

// Seconds since 1970: rounded to the nearest, ties to even, when no digits
// show; floored when they do, since the digits show what lies above the
// floor (GetFractionalSeconds).
time_t UnixSeconds(AbsTime t, bool fractionShown) {
    int32_t status = 0;  // the range below holds every value; nothing to examine
    AbsTime::ShiftEpoch(AbsTime::kFromAbsTime, AbsTime::kEpoch1970, t, status);
    const AbsTime upper(0x7FFFFFFFu, 0xFFFFFFFFu, 0u, 0u);
    AbsTime::Round(fractionShown ? AbsTime::kRoundFloor : AbsTime::kRoundNearest, upper,
                   AbsTime::Earliest, t, status);
    return static_cast<time_t>(t.GetRoundedSeconds());
}

tm BreakDown(time_t seconds, int32_t zone) {
    tm parts{};
    if (zone == 0) {
        if (gmtime_r(&seconds, &parts) == nullptr) {
            exception::Throw<exception::OutOfRange>(kUnit, kLineUniversalTime);
        }
        parts.tm_isdst = -1;
    } else if (localtime_r(&seconds, &parts) == nullptr) {
        exception::Throw<exception::OutOfRange>(kUnit, kLineLocalTime);
    }
    return parts;
}

String Format(const String& format, const tm& parts) {
    const AnsiString narrow(format);
    if (narrow.empty()) {
        return String();
    }
    std::vector<char> buffer(kFirstBuffer);
    for (;;) {
        const size_t written = strftime(buffer.data(), buffer.size(), narrow.c_str(), &parts);
        if (written != 0 || buffer.size() >= kMaxBuffer) {
            buffer[written] = 0;
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return String(buffer.data());
}

}  // namespace

String AbsTimeToString(AbsTime t, const wchar_t* dateFormat, const wchar_t* timeFormat,
                       uint32_t fractionDigits, int32_t zone, bool timeFirst,
                       const wchar_t* suffix) {
    if (fractionDigits > kMaxFractionDigits) {
        exception::Throw<exception::InvalidArgument>(kUnit, kLineBadDigits);
    }
    if (t == AbsTime::Earliest) {
        return String();
    }
    const String date = dateFormat != nullptr ? String(dateFormat) : GetDefaultDateFormat();
    String time = timeFormat != nullptr ? String(timeFormat) : GetDefaultTimeFormat();
    if (suffix != nullptr && *suffix != 0 && !time.empty()) {
        time += L" ";
        time += suffix;
    }
    const bool fractionShown = fractionDigits > 0 && !time.empty();
    if (fractionShown) {
        time = InsertFraction(time, t, fractionDigits);
    }

    const String& first = timeFirst ? time : date;
    const String& second = timeFirst ? date : time;
    String format = first;
    if (!first.empty() && !second.empty()) {
        format += L" ";
    }
    format += second;
    return Format(format, BreakDown(UnixSeconds(t, fractionShown), zone));
}

String GetDefaultDateFormat() {
    setlocale(LC_TIME, "");
    return String(L"%x");
}

String GetDefaultTimeFormat() {
    setlocale(LC_TIME, "");
    return String(L"%X");
}

String GetDecimalPoint() { return String(localeconv()->decimal_point); }

}  // namespace kw::zul::osdep
