// The engine user id of this test process (see common/engine_user.h).
#include "common/engine_user.h"
