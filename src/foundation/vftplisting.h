// Folder listings of the FTP client.
//
// A listing is what the client's LIST gives: the lines of the server's answer
// parsed, in the Unix or the DOS format, into directory entries that the
// enumerators walk like a local folder. A listing can be copied, so that one
// read of a folder serves several walks.
#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/varray.h"
#include "foundation/vdirenum.h"

// A listing, the search handle of the FTP file system:
//   element 0      header entry named by the listed path ('/' separators);
//                  its size field is the read cursor (0 after listing/copy)
//   elements 1..n  the parsed lines, in the order the server sent them
class vFtpListing : public vArrayOf<vDirEntry> {
 public:
  vFtpListing() : vArrayOf<vDirEntry>(16, 64) {}
};

// The month 1..12 of a three-letter English month name, decided from its
// letters as the system always did (unknown names give January).
int32_t vFtpMonthIndex(const char* text);

// Parses one line of a Unix listing ("drwxr-xr-x 2 user group 4096 Mar 5
// 14:30 docs") into entry. A time without year is placed in the year that puts
// it within 181 days of now (0: the current time). Lines that do not fit still
// give an entry with whatever could be taken.
void vFtpParseUnixListLine(vDirEntry& entry, const char* line, time_t now = 0);

// Parses one line of a DOS listing ("03-05-07  02:30PM  <DIR>  docs").
void vFtpParseDosListLine(vDirEntry& entry, const char* line);

// A new listing with copies of all entries and its cursor at 0; null for null.
vFtpListing* vFtpCopyListing(vFtpListing* listing);

// The local time of an MDTM answer's UTC time "YYYYMMDDHHMMSS[.fff]"; false
// (time unchanged) when the text does not hold such a time.
bool vFtpParseMdtm(vDateTime& time, const char* text);
