// The pictures of the users' windows, drawn here at 16 pixels: the three
// kinds of user in the users list (ordinary, super user, expired) and the
// three states of a right cell in the rights grid (empty, granted, granted
// with a restriction).
#pragma once

#include <wx/bitmap.h>

#include "admin/vuserparamscore.h"
#include "admin/vusersdlgcore.h"

wxBitmap vUserBitmap(vUserIcon kind);
wxBitmap vRightCellBitmap(vRightCell cell);
// The picture of the dialogs' title bars (the super user's).
wxBitmap vUsersTitleBitmap();
