/*
 * Turns what is chosen on the administration pages into CAdminJob objects, and supplies the small
 * checks and texts those pages need. A job is put together from its kind, the module, the runAfter
 * flag and, where it needs data, a vPrm or a vPrmList whose items are told apart by position
 * alone. The functions keep no state between calls: files are read when asked, and questions to
 * the user go through callbacks. Jobs are only built and returned here, so the caller owns them
 * and decides when they are queued.
 */
#include "admin/vpagejobs.h"

#include <algorithm>
#include <sys/stat.h>

#include "admin/vadmintexts.h"
#include "docwindows/vdocedit.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "storage/vsfieldvalue.h"
#include "storage/vslinechain.h"
#include "storage/vsscheme.h"

namespace {

vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

// An empty path is rejected before stat is called, and a directory does not count as a file.
bool fileExists(const vString& path) {
  struct stat st {};
  return !path.isEmpty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A binary item holding the object's stored form.
vPrm* storedForm(vStatus& object) {
  return new vPrm(object);
}

} // namespace

// Each path goes in front of the text so far, so the order is reversed: "a", "b" gives "b;a;".
// Every path ends with a semicolon, and an empty choice gives an empty text.
vString vLoadFilesText(const std::vector<vString>& chosen) {
  vString text;
  for (const vString& path : chosen) {
    vString next(path);
    next.append(";");
    next.append(text);
    text = next;
  }
  return text;
}

// Counts the runs of characters between semicolons, so empty pieces add nothing: "a;;b;" gives 2.
// A piece of blanks alone still counts.
int32_t vCountLoadFiles(const vString& text) {
  int32_t count = 0;
  bool inPiece = false;
  for (const char* p = text.c_str(); *p; ++p) {
    if (*p == ';') {
      inPiece = false;
    } else if (!inPiece) {
      inPiece = true;
      ++count;
    }
  }
  return count;
}

std::unique_ptr<CAdminJob> vMakeLoadJob(vInfoModule* module, const vString& files, int32_t listMode,
                                        int32_t options, bool runAfter) {
  // The item order is files, list mode, options; whoever unpacks the job has to read them in that
  // order.
  auto data = std::make_unique<vPrmList>();
  data->add(new vPrm(files));
  data->add(new vPrm(listMode));
  data->add(new vPrm(options));
  return std::make_unique<CAdminJob>(jkLoad, std::move(data), module, runAfter);
}

// Both cases use jkIndex; unloading is marked only by the presence of a parameter list, which is
// itself empty.
std::unique_ptr<CAdminJob> vMakeIndexJob(vInfoModule* module, bool unload, bool runAfter) {
  if (unload)
    return std::make_unique<CAdminJob>(jkIndex, std::make_unique<vPrmList>(), module, runAfter);
  return std::make_unique<CAdminJob>(jkIndex, module, runAfter);
}

vString vAppendSummary(const vString& text, const char* line) {
  vString out(text);
  out.appendChar('\n');
  out.append(line);
  return out;
}

vString vDiskPath(const vString& path) {
  std::string p = path.c_str();
  std::replace(p.begin(), p.end(), '\\', '/');
  return vString(p.c_str());
}

// ---------------------------------------------------------------- modify page

vListFileCount vCountListFile(const vString& path, int32_t selectedId,
                              const std::function<vString(int32_t)>& nameOf) {
  // No selected module, an empty path, a missing file and a file that cannot be loaded all return
  // this untouched result, without a warning.
  vListFileCount out;
  if (selectedId == 0 || path.isEmpty()) return out;
  const vString file = vDiskPath(path);
  if (!fileExists(file)) return out;
  // Starts as the selected id and is compared again after loading, when it holds the id the list
  // was made for; a difference marks the list as foreign.
  int32_t moduleId = selectedId;
  vLongSet numbers;
  if (!loadDocSetFile(file.c_str(), moduleId, numbers)) return out;
  out.count = numbers.getCount();
  out.moduleId = moduleId;
  if (moduleId != selectedId) {
    out.foreign = true;
    vString name = nameOf ? nameOf(moduleId) : vString();
    if (name.isEmpty()) name = cp("\"Неизвестен\"");
    out.warning.format(cp("Внимание! Файл создан для модуля %s.").c_str(), name.c_str());
  }
  return out;
}

// Both proposals lie in the folder of the base: "D:\db\main.x" gives "D:/db/modify.vdq" and
// "D:/db/remove.vdq". A path without a separator gives the bare file names.
void vDefaultListPaths(const vString& dbPath, vString& modifyPath, vString& removePath) {
  std::string folder = vDiskPath(dbPath).c_str();
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  modifyPath = (folder + "modify.vdq").c_str();
  removePath = (folder + "remove.vdq").c_str();
}

std::vector<std::unique_ptr<CAdminJob>> vMakeModifyJobs(
    vInfoModule* module, const vModifyChoice& c, bool runAfter,
    const std::function<bool(const vString&)>& ask,
    const std::function<void(const vString&)>& refuse) {
  std::vector<std::unique_ptr<CAdminJob>> jobs;
  if (!module) return jobs;
  if (c.modify) {
    bool go = true;
    if (c.modifyList.foreign) {
      vString question(c.modifyList.warning);
      question.append(cp("\nМодифицировать документы по этому списку?").c_str());
      // Without a callback the answer counts as no. A refusal drops only the modify job; the
      // removal below is decided on its own.
      go = ask && ask(question);
    }
    if (go)
      jobs.push_back(std::make_unique<CAdminJob>(jkModify, std::make_unique<vPrm>(c.modifyPath),
                                                 module, runAfter));
  }
  if (c.remove) {
    // A foreign list is never offered for confirmation here, since its numbers would pick
    // unrelated documents of this module for deletion.
    if (c.removeList.foreign) {
      vString why(c.removeList.warning);
      why.append(cp("\nУдаление по списку другого модуля не выполняется: номера документов в нём "
                    "относятся к другому модулю.")
                     .c_str());
      if (refuse) refuse(why);
    } else {
      jobs.push_back(std::make_unique<CAdminJob>(jkRemove, std::make_unique<vPrm>(c.removePath),
                                                 module, runAfter));
    }
  }
  return jobs;
}

// ---------------------------------------------------------------- sources page

vString vWithSlfExtension(const vString& path) {
  std::string p = path.c_str();
  const size_t sep = p.find_last_of("/\\");
  const size_t dot = p.rfind('.');
  // A dot counts as the start of an extension only after the last separator: "a/base.mdf" gives
  // "a/base.slf", while "dir.v1/base" keeps its folder and gives "dir.v1/base.slf".
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) p = p.substr(0, dot);
  p += ".slf";
  return vString(p.c_str());
}

vString vSourcesProposal(const vString& dbPath, bool local) {
  return local && !dbPath.isEmpty() ? vWithSlfExtension(dbPath) : vString();
}

bool vSourcesQueueEnabled(bool byList, const vString& list, const vString& output) {
  if (byList && list.isEmpty()) return false;
  return !output.isEmpty();
}

std::unique_ptr<CAdminJob> vMakeSourceListJob(vInfoModule* module, vLongSet& numbers,
                                              const vString& output, bool runAfter) {
  auto data = std::make_unique<vPrmList>();
  data->add(storedForm(numbers));
  data->add(new vPrm(output));
  return std::make_unique<CAdminJob>(jkSourceList, std::move(data), module, runAfter);
}

// ---------------------------------------------------------------- misc page

int32_t vParseWaitMoment(const vString& date, const vString& time, int32_t& seconds) {
  // Returns 0 and fills seconds, or returns 228 for a date and 259 for a time that does not hold;
  // on failure seconds keeps its old value.
  vDateTime day;
  if (!day.parseDate(date.c_str()) || !day.isSet()) return 228;
  vDateTime clock;
  if (!clock.parseTime(time.c_str()) || !clock.isSet()) return 259;
  if (clock.hour() > 23 || clock.minute() > 59) return 259;
  vDateTime moment(day.year(), day.month(), day.day(), clock.hour(), clock.minute(),
                   clock.second());
  if (!moment.isSet()) return 228;
  seconds = int32_t(moment.getSeconds());
  return 0;
}

// The maintenance actions need both the module and master, and pages also a base that is not
// local. The infoArea flag depends on the module and composite alone, whatever master says.
vMiscEnabling vMiscEnable(bool module, bool master, bool local, bool composite) {
  vMiscEnabling e;
  if (module && master) {
    e.clear = e.sort = e.calcFields = e.append = true;
    e.pages = !local;
  } else {
    e.waitOnly = true;
  }
  e.infoArea = module && composite;
  return e;
}

bool vMiscQueueEnabled(bool appendChosen, bool composite, bool appendFileExists) {
  if (!appendChosen) return true;
  return !composite && appendFileExists;
}

std::vector<std::unique_ptr<CAdminJob>> vMakeMiscJobs(vInfoModule* module, const vMiscChoice& c,
                                                      bool runAfter, int32_t& message) {
  std::vector<std::unique_ptr<CAdminJob>> jobs;
  message = 0;
  if (!module) return jobs;
  // The wait job goes in first, ahead of the work it is to delay. A bad moment adds no wait job
  // but the loop below still runs, so the caller has to look at message as well as at the jobs.
  if (c.wait) {
    int32_t moment = 0;
    message = vParseWaitMoment(c.date, c.time, moment);
    if (message == 0)
      jobs.push_back(std::make_unique<CAdminJob>(jkWaitTime, std::make_unique<vPrm>(moment), module,
                                                 runAfter));
  }
  // The table order is the job order: with sort and calcFields chosen, jkSort comes before
  // jkCalcFields.
  const std::pair<bool, AdminJobKind> plain[] = {{c.clear, jkClear},
                                                 {c.sort, jkSort},
                                                 {c.pages, jkGeneratePages},
                                                 {c.infoArea, jkInfoArea},
                                                 {c.calcFields, jkCalcFields}};
  for (const auto& [on, kind] : plain)
    if (on) jobs.push_back(std::make_unique<CAdminJob>(kind, module, runAfter));
  return jobs;
}

std::string vAppendCardBlock(const vString& login, vsFieldValueList& values) {
  // What travels is what a group change of cards sends: the values of
  // fields 6 and up that carry a modification date.
  for (int32_t i = values.getCount() - 1; i >= 0; --i) {
    vsFieldValue* v = values.item(i);
    const int32_t id = v->getField() ? v->getField()->getId() : 0;
    if (id < 6 || !v->getDate().isSet() || v->getDate().getSeconds() == 0)
      values.removeAndDeleteAt(i);
  }
  vMemStream block(1024, 1024);
  vWriteCardChanges(&block, values, login.c_str());
  uint32_t size = 0;
  void* bytes = block.detach(&size);
  // The length is given explicitly, so zero bytes inside the block survive; the detached buffer is
  // then ours to free.
  std::string out(static_cast<const char*>(bytes), size);
  vFree(bytes);
  return out;
}

std::unique_ptr<CAdminJob> vMakeAppendJob(vInfoModule* module, int32_t sourceId, vLongSet& numbers,
                                          const vString& login, vsFieldValueList& values,
                                          bool runAfter) {
  // This call also trims the caller's values, which must not be counted on as complete afterwards.
  const std::string block = vAppendCardBlock(login, values);
  auto data = std::make_unique<vPrmList>();
  data->add(new vPrm(sourceId));
  data->add(storedForm(numbers));
  // The extra byte keeps the request above zero for an empty block; it is not part of the size
  // passed to vPrm.
  void* copy = vAlloc(uint32_t(block.size()) + 1);
  std::copy(block.begin(), block.end(), static_cast<char*>(copy));
  data->add(new vPrm(copy, uint32_t(block.size())));
  return std::make_unique<CAdminJob>(jkAppendList, std::move(data), module, runAfter);
}
