// The users' central file of the local module base ("central.sam" in the
// engine folder of the module base): one user list in its stream form
// (users/vsecuserlist.h). The in-process client checks logins against it and
// reads and writes it for the users dialog (requests 44 and 45).
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

class vSecUser;
class vSecUserList;
class vStatus;
class vStream;

// The full path of the central file.
vString centralUsersFilePath();
// The program-wide central list the login check reads the file into.
vSecUserList& vCentralUsers();
// The login check: the user of that login (letter case ignored) when the
// password matches and the access has not ended, isSuper its super-user
// flag. Otherwise null with the reason in status: the file's or the list's
// error, erBadNameOrPassword (unknown login), erAccessExpired, erBadLogin
// (wrong password, no text). The record belongs to the central list and
// stays valid until the list is read again.
vSecUser* loadCentralUsers(const char* login, const char* password, uint32_t& isSuper,
                           vStatus& status);
// Writes the central list into the central file; true without an error.
bool saveCentralUsers(vStatus& status);
// Replaces the central file with the bytes of source (from its position):
// they must read as a user list; written to a temporary file in the same
// folder and renamed over the old one, which stays whole on any failure.
bool vReplaceCentralFile(vStream& source, vStatus& status);
