// Conversion between UTF-8 and code page 1251.
//
// Text inside the system (vString, files, the wire) is code page 1251. Source
// files are UTF-8, so every Cyrillic literal in code and tests goes through
// vToCp1251 once; the window layer turns 1251 back into UTF-8 with vFromCp1251.
#pragma once

#include <string>
#include <string_view>

// UTF-8 text to code page 1251. A character that 1251 cannot hold becomes '?'.
// Malformed UTF-8 bytes become '?' one by one.
std::string vToCp1251(std::string_view utf8);

// Code page 1251 text to UTF-8. The one unassigned byte (0x98) becomes U+FFFD.
std::string vFromCp1251(std::string_view cp1251);

// The Unicode code point of a 1251 byte (0 for the unassigned 0x98).
unsigned vCp1251ToUnicode(unsigned char c);
