// What the update reception page and the shipping dialog make of their
// choices, without windows: the packages checked at first and the rule that
// keeps one of two overlapping packages, the jobs that bring the checked
// packages from a source to a target (a transfer, or two through the local
// base, then the reception, per module; then the information fields of the
// composite modules), and the shipping flags, file names and jobs.
//
// Data sources are named in job records by their id (their place in the
// program's list of data sources, from 1), never by address.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "admin/vadminjob.h"
#include "foundation/vdatetime.h"
#include "foundation/vstring.h"

class vLongSet;
class vPrmList;

// ---------------------------------------------------------------- reception

// One package waiting at a source, as the page reads it.
struct vPackageView {
  int32_t moduleId = 0;
  uint32_t upTime = 0;  // when it was prepared
  uint32_t endTime = 0; // the state it brings the module to
  uint32_t size = 0;    // its volumes together
  bool replacement = false;
  bool selected = false;
  vString title; // 1251
  vString note;
  vString file;               // the package's file name, as the source names it
  std::vector<vString> files; // its volumes
};

// A replacement package cannot go from a folder update source to a remote
// document server (data-source types).
bool vReplacementBlocked(int32_t sourceType, int32_t targetType);
// Checked at first: newer than the module's state, and not a blocked
// replacement.
bool vPreselected(const vPackageView& package, uint32_t moduleDate, bool replacementBlocked);
// One module's packages in their order: of a checked package and the run
// of checked packages right before it that it covers (each prepared no
// earlier and ending no later), only one side stays checked.
void vFixSelection(std::vector<vPackageView*>& packages);
// A transfer record's texts (item 0 is the source): once a name ending in
// "M.FST" was met walking back from the last, every earlier name with the
// letter "M" five characters before its end goes.
void vDropExtraStateVolumes(vPrmList& record);
// The second hop's texts: each file of the first hop's (from item 1) as
// the box folder's "FROM" file of that name.
void vAddTransferFiles(const vPrmList& firstHop, vPrmList& secondHop, const vString& boxFolder);

// A data source as the reception jobs name it.
struct vSourceRef {
  int32_t id = 0;   // 0: none
  int32_t type = 0; // vDataSourceType
  vString name;     // display name (1251)
};

struct vUpdateRoute {
  vSourceRef source;
  vSourceRef target;
  vSourceRef local;         // the local module base (id 0: there is none)
  bool deleteAfter = false; // 1335: the reception deletes the package's files
  bool runAfter = false;    // 1333
  vString boxFolder;        // the local base's box folder
};

// The modules the jobs are for: by id (the target's own list when the
// target is an update source, else the active list), each one's title, and
// the composite modules of the active list.
struct vUpdateModules {
  std::function<vInfoModule*(int32_t id)> byId;
  std::function<vString(vInfoModule*)> title;
  std::vector<vInfoModule*> composites;
};

// The jobs of the checked packages (in the page's package order): per
// module its transfer (or two hops) and its reception, then, when a
// reception was queued, an information field per composite module.
std::vector<std::unique_ptr<CAdminJob>> vMakeUpdateJobs(const vUpdateRoute& route,
                                                        const std::vector<vPackageView>& packages,
                                                        const vUpdateModules& modules);

// ---------------------------------------------------------------- shipping

enum vShipFlag : int32_t {
  sfCdVolumes = 0x01,
  sfFloppyVolumes = 0x02,
  sfOneVolume = 0x04,
  sfDateRange = 0x08,
  sfListFile = 0x10,
  sfIndexes = 0x40,
  sfWholeModule = 0x80,
};
enum vShipVolumes : int32_t { svFloppy = 0, svCd = 1, svUnlimited = 2 };

int32_t vShipFlags(bool wholeModule, vShipVolumes volumes, bool dateRange, bool listChecked,
                   const vString& listPath, bool indexes);
// The package and the mask of a shipment in the folder: "<folder>\<first
// three of the description file's name><MMDD>l.fst" and "...?.*".
void vShipNames(const vString& folder, const vString& descriptionPath, int32_t month, int32_t day,
                vString& package, vString& mask);
// The name the export takes for a folder: "" for the box itself, the bare
// name of a folder right inside it; false for any other folder.
bool vExportNameOf(const vString& folder, const vString& boxFolder, vString& name);
// The same names for the day the export actually ran: the stem's date part
// replaced.
vString vShippedOn(const vString& name, int32_t month, int32_t day);

struct vShipOrder {
  bool wholeModule = false;
  int32_t flags = 0;
  // The folder the package goes to, and the name the export is given: the
  // service writes only into a folder of its box, named bare.
  vString folder;
  vString exportName;
  vDateTime from, to; // ordinary shipping
  vString listPath;   // empty: none
  vLongSet* documents = nullptr;
  vString comment;
  bool runAfter = false;
  vString package, mask;
  vString shippedName; // the module's quoted name
  vString dateText;    // the shipment date, for the whole-module captions
  // The reception after the shipment (null: none).
  vInfoModule* target = nullptr;
  bool targetLocal = false;
  vString targetTitle;
  vSourceRef shippedSource; // the shipped module's data source
  vString targetSourceName;
};
// The export job, then (with a target) the transfer for a target that is
// not local and the reception; the follow-ups run after success and take
// the name the export actually gave its package when they run.
std::vector<std::unique_ptr<CAdminJob>> vMakeShipJobs(vInfoModule* module, const vShipOrder& order);
