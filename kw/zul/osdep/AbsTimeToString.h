// Display text of a kw::zul::AbsTime through the system library's strftime,
// with optional fractional seconds, and the locale's default formats.
#pragma once

#include <cstdint>

#include "kw/zul/AbsTime.h"
#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// The text of t in dateFormat and timeFormat (strftime formats; a null format
// is the locale's default, an empty one is left out), joined by a space, the
// time first when timeFirst is set. zone 0 gives UTC, any other value local
// time. fractionDigits (0 to 3) digits of the second, after the locale's
// decimal point, follow every %S (and %#S) of the time format, rounded half
// up; a fraction that rounds to a whole second moves the seconds instead.
// Without digits the time is rounded to the nearest second, ties to even. A
// non-empty suffix is added to a non-empty time format after a space.
//
// The earliest time gives the empty string. fractionDigits above 3 throws
// InvalidArgument; a time that the system cannot break down throws
// OutOfRange. Safe from several threads only while no thread changes the
// locale.
String AbsTimeToString(AbsTime t, const wchar_t* dateFormat, const wchar_t* timeFormat,
                       uint32_t fractionDigits, int32_t zone, bool timeFirst,
                       const wchar_t* suffix);

// Both set the time category of the process locale from the environment
// (setlocale) and return the locale's date ("%x") or time ("%X") format.
String GetDefaultDateFormat();
String GetDefaultTimeFormat();

// The current locale's decimal point.
String GetDecimalPoint();

}  // namespace kw::zul::osdep
