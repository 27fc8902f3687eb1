// File names between the system's texts and the operating system.
//
// Names inside the system (vString paths, names read from module
// descriptions, bookmark stores, export settings) are code page 1251; the
// operating system and the user's file manager take UTF-8. Every path goes
// to the system through vHostPath, and every name a folder listing gives
// comes back through vNameFromHost, so the conversion happens here and
// nowhere else.
//
// A path is converted a component at a time: a component that already is
// UTF-8 (a folder named on the command line or by the user) stays as it is,
// any other is read as code page 1251. Files that earlier versions wrote
// under their code page 1251 bytes keep opening: when the converted name
// does not exist but the bytes as given do, the bytes are used, and a new
// entry made inside such a folder keeps the folder's bytes.
#pragma once

#include <string>
#include <string_view>

// The name to hand to the system for path (see above). A path of ASCII or
// UTF-8 alone comes back unchanged, without a look at the disk.
std::string vHostPath(const char* path);

// The converted form alone, without a look at the disk: each component that
// is not UTF-8 is read as code page 1251.
std::string vHostPathText(std::string_view path);

// A name as a folder listing gives it, in the system's form: code page 1251
// when the name is UTF-8 whose characters code page 1251 holds, otherwise the
// bytes as they are (an old code page 1251 name, or one with characters
// outside the code page).
std::string vNameFromHost(const char* name);

// Whether text is well-formed UTF-8 (ASCII included).
bool vIsUtf8(std::string_view text);
