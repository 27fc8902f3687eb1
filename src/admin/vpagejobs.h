// What the administration pages make of their controls, without windows:
// the load page's file text and count and its job, the indexing page's two
// jobs and its summary text. The page windows read their controls into
// these functions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/vadminjob.h"
#include "foundation/vstring.h"

// The load page's options word: 1 copy the source texts, 4 fast loading.
enum vLoadOption : int32_t {
  loCopySources = 1,
  loFast = 4,
};

// The text the file dialog's choice gives the load page: each path
// followed by ";" and put in front of the text built so far, so the last
// path comes first and the text ends with ";".
vString vLoadFilesText(const std::vector<vString>& chosen);
// The number of non-empty pieces of the text between ";".
int32_t vCountLoadFiles(const vString& text);
// The load job: [0] the text, [1] the load-list mode (1: the text names a
// load list), [2] the options.
std::unique_ptr<CAdminJob> vMakeLoadJob(vInfoModule* module, const vString& files, int32_t listMode,
                                        int32_t options, bool runAfter);
// The indexing page's jobs: build the indexes, or (unload) unload the
// dictionaries.
std::unique_ptr<CAdminJob> vMakeIndexJob(vInfoModule* module, bool unload, bool runAfter);
// The summary text after one more answer line: the text so far, a line
// feed and the line.
vString vAppendSummary(const vString& text, const char* line);

class vLongSet;
class vsFieldValueList;

// A path of this system's stored forms on disk: folders separated by "\"
// or "/" are read alike, "/" is what the disk gets.
vString vDiskPath(const vString& path);

// ---------------------------------------------------------------- modify page

// What the modify page reads of one of its two list files.
struct vListFileCount {
  int32_t count = 0;    // documents named (0 also when unreadable)
  int32_t moduleId = 0; // the module the list was made for (0: none read)
  bool foreign = false; // made for another module than the selected one
  vString warning;      // 818 for a foreign list, else empty (1251)
};
// Reads the list file for the selected module (id; 0: none selected).
// nameOf gives the quoted name of an active module by id (empty: none).
vListFileCount vCountListFile(const vString& path, int32_t selectedId,
                              const std::function<vString(int32_t)>& nameOf);
// The two lists of the module's folder: "modify.vdq" and "remove.vdq".
void vDefaultListPaths(const vString& dbPath, vString& modifyPath, vString& removePath);

// The modify page's choice when its queue button is pressed.
struct vModifyChoice {
  bool modify = false;
  bool remove = false;
  vString modifyPath;
  vString removePath;
  vListFileCount modifyList;
  vListFileCount removeList;
};
// The jobs of the choice: the modification first, then the removal. A
// removal by a list made for another module is refused (refuse gets the
// text); a modification by one runs only when ask (a question answered
// "Нет" by default) says yes.
std::vector<std::unique_ptr<CAdminJob>> vMakeModifyJobs(
    vInfoModule* module, const vModifyChoice& choice, bool runAfter,
    const std::function<bool(const vString&)>& ask,
    const std::function<void(const vString&)>& refuse);

// ---------------------------------------------------------------- sources page

// The path with its extension set to "slf": the text after the last "."
// behind the last separator is replaced, else ".slf" is appended.
vString vWithSlfExtension(const vString& path);
// The output the page proposes: the database path as a load list for a
// module of the local base, nothing for another.
vString vSourcesProposal(const vString& dbPath, bool local);
// The queue button: off with "По списку документов" checked and no list,
// else on exactly when an output file is named.
bool vSourcesQueueEnabled(bool byList, const vString& list, const vString& output);
// [0] the number set's stored form (empty: the whole module), [1] the
// output file.
std::unique_ptr<CAdminJob> vMakeSourceListJob(vInfoModule* module, vLongSet& numbers,
                                              const vString& output, bool runAfter);

// ---------------------------------------------------------------- misc page

// The moment of a wait: 0 and seconds since 1901 when both read, else the
// message id (228 the date, 259 the time).
int32_t vParseWaitMoment(const vString& date, const vString& time, int32_t& seconds);

// Which of the misc page's choices a module leaves open.
struct vMiscEnabling {
  bool clear = false, sort = false, pages = false, calcFields = false, append = false;
  bool infoArea = false;
  // Only the wait is left: it is checked, every other choice cleared.
  bool waitOnly = false;
};
vMiscEnabling vMiscEnable(bool module, bool master, bool local, bool composite);
// The misc page's queue button.
bool vMiscQueueEnabled(bool appendChosen, bool composite, bool appendFileExists);

struct vMiscChoice {
  bool wait = false, clear = false, sort = false, pages = false;
  bool infoArea = false, calcFields = false;
  vString date, time;
};
// The jobs of the choices in the page's order (wait, clear, sort, pages,
// information field, fields). A wait that does not read is left out and
// its message id (228 or 259) put in message.
std::vector<std::unique_ptr<CAdminJob>> vMakeMiscJobs(vInfoModule* module,
                                                      const vMiscChoice& choice, bool runAfter,
                                                      int32_t& message);
// The append job's card block: the count of values, the login, then per
// value its field id, its changed flag and its stored form. Only the
// values of fields 6 and up with a modification date are kept; the list
// loses the others.
std::string vAppendCardBlock(const vString& login, vsFieldValueList& values);
std::unique_ptr<CAdminJob> vMakeAppendJob(vInfoModule* module, int32_t sourceId, vLongSet& numbers,
                                          const vString& login, vsFieldValueList& values,
                                          bool runAfter);
