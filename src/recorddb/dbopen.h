// Opening and closing databases.
//
// This system opens its databases single-user: the modes "n", "o" and "t"
// open them exclusively (others may read the files, not write them). The
// shared modes need a lock manager, which is never installed here, so they are
// refused with -53.
//
// Unless option 0x2000 is set, d_opendb registers the task in the transaction
// activity file (dbtaf.h) and first applies the logs of commits that did not
// finish (dbtrans.h); closing all databases aborts an active transaction,
// deletes the task's log and unregisters the task.
#pragma once

#include "recorddb/dbstatus.h"

// Closes every open database, then opens the ";"-separated databases named
// (each may carry a folder) in the mode given by the first letter of mode.
int d_opendb(const char* names, const char* mode);
// Opens further databases beside the open ones in the mode already in force.
int d_adddb(const char* names);
// Closes every database of the task; nothing open is status 0.
int d_closedb();
// Closes every database as d_closedb does, for a d_opendb that follows at
// once (a switch from one database to another): the task stays entered in
// the transaction activity file, so that the open neither enters it again
// nor the close strikes it off (two locked reads and writes of the file).
// The open still applies the logs waiting there. An open of other
// databases under another activity file or mode, an open that fails and a
// d_closedb strike the entry off as a plain close would have.
int dbCloseToSwitch();
// Lock time-out: kept; there is no lock manager to send it to.
int d_settimeout(int timeout);

// Lock calls. Without a lock manager every database is open exclusively, so
// each call succeeds at once and changes nothing; the state queries tell
// "free" (102).
int d_lockrecord(int rec, int letter, int dbn = CURR_DB);
int d_lockset(int set, int letter, int dbn = CURR_DB);
int d_lockkey(int fld, int letter, int dbn = CURR_DB);
int d_recordlockstate(int rec, int* letter, int dbn = CURR_DB);
int d_setlockstate(int set, int* letter, int dbn = CURR_DB);
int d_keylockstate(int fld, int* letter, int dbn = CURR_DB);
int d_freerecordlock(int rec, int dbn = CURR_DB);
int d_freesetlock(int set, int dbn = CURR_DB);
int d_freekeylock(int fld, int dbn = CURR_DB);
int d_freeall();
