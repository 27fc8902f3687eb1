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
// error, erBadLogin (no text) for an unknown login and for a wrong password
// alike (the log tells them apart), erAccessExpired for a user whose
// password matched. The record belongs to the central list and stays valid
// until the list is read again.
vSecUser* loadCentralUsers(const char* login, const char* password, uint32_t& isSuper,
                           vStatus& status);
// Writes the central list into the central file; true without an error.
bool saveCentralUsers(vStatus& status);
// Replaces a users file with the bytes of source (from its position): they
// must read as a user list; written to a temporary file (0600) in the same
// folder, synced, and renamed over the old one, which stays whole on any
// failure.
bool vReplaceUsersFile(const char* path, vStream& source, vStatus& status);
// The same for the central file.
bool vReplaceCentralFile(vStream& source, vStatus& status);
