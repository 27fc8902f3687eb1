// The request codes are the protocol table's (protocol/vsprotocol.h); this
// header is kept for the units that still include it by this name.
#pragma once

#include "protocol/vsprotocol.h"
