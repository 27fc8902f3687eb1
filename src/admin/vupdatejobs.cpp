/*
 * Turns the choices of the update and shipping pages into administration jobs. For updates,
 * vPreselected and vFixSelection decide which packages are checked, and vMakeUpdateJobs groups the
 * checked ones by module into transfer and reception jobs. For shipping, the flags, file names and
 * export name are worked out by small helpers, and vMakeShipJobs builds the shipment with the
 * transfer and reception that may follow it. Job order matters throughout: files are moved before
 * the job that receives them.
 */
#include "admin/vupdatejobs.h"

#include <cctype>
#include <string>

#include "admin/vpagejobs.h"
#include "connect/vdatasource.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"

namespace {

vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

bool isUpdateSource(int32_t type) {
  return type == dsFtpSource || type == dsFolderSource;
}

// The file name part of a path; "/" and "\" both separate.
std::string fileNameOf(const char* path) {
  const std::string p = path ? path : "";
  const size_t sep = p.find_last_of("/\\");
  return sep == std::string::npos ? p : p.substr(sep + 1);
}

vString transferCaption(const vString& title, const vString& from, const vString& to) {
  vString caption;
  caption.format(cp("Передача обновлений модуля %s (\"%s\"->\"%s\") ").c_str(), title.c_str(),
                 from.c_str(), to.c_str());
  return caption;
}

} // namespace

bool vReplacementBlocked(int32_t sourceType, int32_t targetType) {
  return sourceType == dsFolderSource && targetType == dsRemoteServer;
}

bool vPreselected(const vPackageView& p, uint32_t moduleDate, bool replacementBlocked) {
  if (p.replacement && replacementBlocked) return false;
  // Strictly later: a package ending exactly at the module's date brings nothing new and stays
  // unchecked.
  return p.endTime > moduleDate;
}

// Settles overlaps between a checked package and the checked ones right before it that lie within
// its time span. The big one wins if it is no larger than their sum or reaches further in time;
// otherwise the small ones win. For example, 30 and 40 inside a package of 60 are unchecked, as 70
// is not less than 60; against a package of 100 with the same end, the big one is unchecked. Flags
// change in place, so later rounds see the earlier decisions.
void vFixSelection(std::vector<vPackageView*>& packages) {
  for (size_t c = 1; c < packages.size(); ++c) {
    vPackageView& current = *packages[c];
    if (!current.selected || !packages[c - 1]->selected) continue;
    // The run of checked packages right before it that it covers.
    uint64_t total = 0;
    uint32_t latestEnd = 0;
    size_t first = c;
    while (first > 0) {
      const vPackageView& p = *packages[first - 1];
      if (!p.selected || p.upTime < current.upTime || p.endTime > current.endTime) break;
      total += p.size;
      if (p.endTime > latestEnd) latestEnd = p.endTime;
      --first;
    }
    if (first == c || total == 0) continue;
    if (total >= current.size || latestEnd < current.endTime) {
      for (size_t i = first; i < c; ++i) packages[i]->selected = false;
    } else {
      current.selected = false;
    }
  }
}

// Walks from the end, so removing an item does not shift those still to be visited, and stops
// before item 0, the source id. The last name ending in M.FST stays and earlier ones with M in
// that place go: of AM.FST, BL.FST and CM.FST, the last two remain.
void vDropExtraStateVolumes(vPrmList& record) {
  bool stateMet = false;
  for (int32_t i = record.getCount() - 1; i >= 1; --i) {
    const vPrm* item = record.getPrm(i);
    if (!item || item->getType() != vPrm::typeText) continue;
    const std::string name = record.getText(i) ? record.getText(i) : "";
    if (stateMet) {
      if (name.size() >= 5 && name[name.size() - 5] == 'M') record.removeAndDeleteAt(i);
      continue;
    }
    if (name.size() >= 5) {
      std::string tail = name.substr(name.size() - 5);
      for (char& ch : tail) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      stateMet = tail == "M.FST";
    }
  }
}

void vAddTransferFiles(const vPrmList& firstHop, vPrmList& secondHop, const vString& boxFolder) {
  std::string folder = vDiskPath(boxFolder).c_str();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // Item 0 of the first hop is its source id, not a file. Each name loses its own folder and gets
  // the box's FROM folder, where the second hop picks it up.
  for (int32_t i = 1; i < firstHop.getCount(); ++i) {
    const vPrm* item = firstHop.getPrm(i);
    if (!item || item->getType() != vPrm::typeText) continue;
    const std::string path = folder + "FROM\\" + fileNameOf(firstHop.getText(i));
    secondHop.add(new vPrm(path.c_str()));
  }
}

// Packages of one module must stand next to each other: a group ends as soon as the module id
// changes, so a module that comes back later gets a second set of jobs. With nothing checked the
// result is empty.
std::vector<std::unique_ptr<CAdminJob>> vMakeUpdateJobs(const vUpdateRoute& route,
                                                        const std::vector<vPackageView>& packages,
                                                        const vUpdateModules& modules) {
  std::vector<std::unique_ptr<CAdminJob>> out;
  const bool same = route.source.id == route.target.id;
  const bool localInvolved = route.source.type == dsLocalBase || route.target.type == dsLocalBase;
  const bool targetIsUpdateSource = isUpdateSource(route.target.type);
  const int32_t flags = route.deleteAfter ? 0x20 : 0;
  bool receptionQueued = false;
  vString titles;
  std::unique_ptr<vPrmList> receiveRecord, transferRecord;
  vInfoModule* group = nullptr;
  int32_t groupId = -1;
  auto titleOf = [&](vInfoModule* m) { return modules.title ? modules.title(m) : vString(); };

  // Queues the jobs of the group collected so far, transfer before reception, and empties the
  // records and titles for the next one. With no records it adds nothing.
  auto finishGroup = [&] {
    if (transferRecord) {
      if (localInvolved) {
        vDropExtraStateVolumes(*transferRecord);
        vString caption = transferCaption(titleOf(group), route.source.name, route.target.name);
        caption.append(titles);
        auto job = std::make_unique<CAdminJob>(jkTransferFiles, std::move(transferRecord), group,
                                               route.runAfter);
        job->setCaption(caption);
        out.push_back(std::move(job));
      } else if (route.local.id != 0) {
        vDropExtraStateVolumes(*transferRecord);
        // When neither end is the local base, files travel in two hops through it. The second
        // record must be filled before the first is moved into its job, and after the extra
        // volumes were dropped, so both hops carry the same files.
        auto second = std::make_unique<vPrmList>();
        second->add(new vPrm(route.local.id));
        vAddTransferFiles(*transferRecord, *second, route.boxFolder);
        auto first = std::make_unique<CAdminJob>(jkTransferFiles, std::move(transferRecord), group,
                                                 route.runAfter);
        first->setCaption(transferCaption(titleOf(group), route.source.name, route.local.name));
        out.push_back(std::move(first));
        auto hop = std::make_unique<CAdminJob>(jkTransferFiles, std::move(second), group, true);
        hop->setCaption(transferCaption(titleOf(group), route.local.name, route.target.name));
        out.push_back(std::move(hop));
      }
      transferRecord.reset();
    }
    if (receiveRecord) {
      // An FTP or folder target only stores the files, so it gets the transfer without a
      // reception.
      if (!targetIsUpdateSource) {
        vString caption;
        caption.format(cp("Обновление модуля %s ").c_str(), titleOf(group).c_str());
        caption.append(titles);
        // When source and target are the same no transfer comes before this job, so it takes the
        // route's own run-after setting.
        auto job = std::make_unique<CAdminJob>(jkReceiveUpdate, std::move(receiveRecord), group,
                                               same ? route.runAfter : true);
        job->setCaption(caption);
        out.push_back(std::move(job));
        receptionQueued = true;
      }
      receiveRecord.reset();
    }
    titles.clear();
  };

  for (const vPackageView& p : packages) {
    if (!p.selected) continue;
    if (p.moduleId != groupId) {
      // Has to run before group changes, since the captions and jobs of the finished group still
      // use it.
      finishGroup();
      groupId = p.moduleId;
      group = modules.byId ? modules.byId(p.moduleId) : nullptr;
    }
    titles.append(p.title);
    titles.append(";");
    if (!receiveRecord) {
      receiveRecord = std::make_unique<vPrmList>();
      receiveRecord->add(new vPrm(flags));
    }
    const bool folderReplacement =
        route.source.type == dsFolderSource && route.target.type == dsLocalBase && p.replacement;
    // A replacement from a folder into the local base is marked by a 0 before its file name,
    // giving flags, 0, file, and adds nothing to the transfer.
    if (folderReplacement) receiveRecord->add(new vPrm(int32_t(0)));
    receiveRecord->add(new vPrm(p.file));
    if (!same && !folderReplacement) {
      if (!transferRecord) {
        transferRecord = std::make_unique<vPrmList>();
        transferRecord->add(new vPrm(route.source.id));
      }
      for (const vString& f : p.files) transferRecord->add(new vPrm(f));
    }
  }
  finishGroup();
  // Composite modules come after all groups, and only if at least one reception was queued.
  if (receptionQueued)
    for (vInfoModule* m : modules.composites)
      out.push_back(std::make_unique<CAdminJob>(jkInfoArea, m, true));
  return out;
}

// ---------------------------------------------------------------- shipping

int32_t vShipFlags(bool whole, vShipVolumes volumes, bool dateRange, bool listChecked,
                   const vString& listPath, bool indexes) {
  int32_t flags = volumes == svCd       ? sfCdVolumes
                  : volumes == svFloppy ? sfFloppyVolumes
                                        : sfOneVolume;
  // A whole module ignores the date range, the list and the indexes flag; only the volume choice
  // is kept with it.
  if (whole) return flags | sfWholeModule;
  if (dateRange) flags |= sfDateRange;
  if (listChecked && !listPath.isEmpty()) flags |= sfListFile;
  if (indexes) flags |= sfIndexes;
  return flags;
}

// The names take three characters of the description's file name, then month and day. With folder
// D:\out, description C:\db\news.txt and 7 March, the package is D:\out\new0307l.fst and the mask
// D:\out\new0307?.*, which covers any letter in place of the l.
void vShipNames(const vString& folder, const vString& descriptionPath, int32_t month, int32_t day,
                vString& package, vString& mask) {
  const std::string file = fileNameOf(descriptionPath.c_str());
  package.format("%s\\%.3s%02d%02dl.fst", folder.c_str(), file.c_str(), int(month), int(day));
  mask.format("%s\\%.3s%02d%02d?.*", folder.c_str(), file.c_str(), int(month), int(day));
}

// Accepts the box folder itself, with an empty name, or a folder directly inside it, with that
// folder's name. For the box /box, /box/a/ gives a, while /box/a/b is too deep and /boxes/a fails
// the separator check. Letter case counts in the comparison. On false, name is left unchanged.
bool vExportNameOf(const vString& folder, const vString& boxFolder, vString& name) {
  auto trimmed = [](const vString& path) {
    std::string p = vDiskPath(path).c_str();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  };
  const std::string box = trimmed(boxFolder), dir = trimmed(folder);
  if (box.empty() || dir.empty()) return false;
  if (dir == box) {
    name.clear();
    return true;
  }
  if (dir.size() <= box.size() + 1 || dir.compare(0, box.size(), box) != 0 ||
      dir[box.size()] != '/')
    return false;
  const std::string rest = dir.substr(box.size() + 1);
  if (rest.find('/') != std::string::npos || rest == "." || rest == "..") return false;
  name = rest.c_str();
  return true;
}

vString vShippedOn(const vString& name, int32_t month, int32_t day) {
  std::string text = name.c_str();
  const size_t sep = text.find_last_of("/\\");
  const size_t stem = sep == std::string::npos ? 0 : sep + 1;
  // The file name needs three leading characters and four digits; a shorter one is returned as it
  // is.
  if (text.size() < stem + 7) return name;
  char digits[8];
  snprintf(digits, sizeof digits, "%02d%02d", int(month % 100), int(day % 100));
  // Only the month and day are overwritten: new0307l.fst shipped on 5 December becomes
  // new1205l.fst.
  text.replace(stem + 3, 4, digits);
  return vString(text.c_str());
}

std::vector<std::unique_ptr<CAdminJob>> vMakeShipJobs(vInfoModule* module, const vShipOrder& o) {
  std::vector<std::unique_ptr<CAdminJob>> out;
  auto record = std::make_unique<vPrmList>();
  record->add(new vPrm(o.exportName));
  record->add(new vPrm(o.flags));
  // An update has four more items between the flags and the comment. An unused list path or
  // document set is added empty rather than left out, so the later items keep their positions.
  if (!o.wholeModule) {
    record->add(new vPrm(int32_t(o.from.getSeconds())));
    record->add(new vPrm(int32_t(o.to.getSeconds())));
    record->add(new vPrm((o.flags & sfListFile) ? o.listPath : vString()));
    vLongSet none;
    record->add(new vPrm(o.documents ? *o.documents : none));
  }
  record->add(new vPrm(o.comment));
  vMemStream empty(16, 16);
  record->appendStream(&empty);
  out.push_back(std::make_unique<CAdminJob>(o.wholeModule ? jkShipModule : jkShipUpdate,
                                            std::move(record), module, o.runAfter));
  if (!o.target) return out;
  const vString fromText = o.from.formatDate(), toText = o.to.formatDate();
  // A local target needs no transfer, so its reception directly follows the shipment.
  if (!o.targetLocal) {
    auto transfer = std::make_unique<vPrmList>();
    transfer->add(new vPrm(o.shippedSource.id));
    transfer->add(new vPrm(o.mask));
    vString caption;
    if (o.wholeModule)
      caption.format(cp("Передача модуля %s (\"%s\"->\"%s\")").c_str(), o.shippedName.c_str(),
                     o.shippedSource.name.c_str(), o.targetSourceName.c_str());
    else
      caption.format(cp("Передача обновлений модуля %s (\"%s\"->\"%s\") с %s по %s").c_str(),
                     o.shippedName.c_str(), o.shippedSource.name.c_str(),
                     o.targetSourceName.c_str(), fromText.c_str(), toText.c_str());
    auto job = std::make_unique<CAdminJob>(jkTransferFiles, std::move(transfer), o.target, true);
    job->setCaption(caption);
    job->setFollowsShipment(true);
    out.push_back(std::move(job));
  }
  auto receive = std::make_unique<vPrmList>();
  receive->add(new vPrm(int32_t(0x20)));
  // The reception gets the bare file name, without the folder the package was written to.
  receive->add(new vPrm(vString(fileNameOf(o.package.c_str()).c_str())));
  vString caption;
  if (o.wholeModule)
    caption.format(cp("Замена модуля %s (актуальность на %s)").c_str(), o.targetTitle.c_str(),
                   o.dateText.c_str());
  else
    caption.format(cp("Обновление модуля %s с %s по %s").c_str(), o.targetTitle.c_str(),
                   fromText.c_str(), toText.c_str());
  auto job = std::make_unique<CAdminJob>(jkReceiveUpdate, std::move(receive), o.target, true);
  job->setCaption(caption);
  job->setFollowsShipment(true);
  out.push_back(std::move(job));
  return out;
}
