// Date text of HTTP headers and the library's local date-time.
//
// The HTTP message layer stamps answers ("Date", "Last-Modified", cookie
// expiry) and reads request dates ("Date", "If-Modified-Since") with these.
// HTTP dates are always Greenwich time while a vDateTime counts local time, so
// both directions shift by the zone offset in force at the moment of the call.
#pragma once

#include <cstdint>

#include "foundation/vdatetime.h"
#include "foundation/vstring.h"

// Seconds to add to a local time to get Greenwich time (the zone's bias plus
// the daylight bias when daylight-saving time is in force now). The shift of
// the moment of the call is used for every date, as the HTTP layer always has.
int32_t vHTTPZoneShift();

// "%a, %d %b %Y %H:%M:%S GMT" of a local time (RFC 1123 form, English names).
vString time2GMTString(const vDateTime& local);

// Month 1-12 of an English three-letter month name, compared without regard
// to case; a text that is no month name gives 1.
int getMonthByName(const vString& name);

// Parses any of the three HTTP date forms (RFC 1123 "Sun, 06 Nov 1994
// 08:49:37 GMT", RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT", asctime "Sun Nov
// 6 08:49:37 1994") and returns the local time. Unreadable numbers count as 0
// and an unknown month as January; a date outside the vDateTime range gives
// the empty value.
vDateTime GMTString2Time(const vString& text);
