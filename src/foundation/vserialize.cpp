// Serialised forms of vStatus, vArray and vString (little-endian, through the
// stream's integer and text readers and writers).
//
// The stream unit is not in the build yet: until it is, these report failure.
#include "foundation/varray.h"
#include "foundation/vstring.h"

bool vStatus::get(vStream*) { return false; }
bool vStatus::put(vStream*) { return false; }
bool vArray::get(vStream*) { return false; }
bool vArray::put(vStream*) { return false; }
bool vString::get(vStream*) { return false; }
bool vString::put(vStream*) { return false; }
