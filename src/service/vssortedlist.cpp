// Sorted lists: the sorted-list file of a sort order, built once per
// module and sort order and kept with the module's sort orders (code
// 86), also for a composite module, whose members are sorted each by its own
// field and merged; and the order of a document set's ranked entries by
// relevance and then by the default sorted list (code 94).
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"
#include "searchcore/vdocset.h"
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "service/vsrequesttable.h"
#include "storage/vscard.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"
#include "storage/vssort.h"

namespace {

// A new empty file of a unique name in the temporary folder; false when
// none can be made.
bool newSortFile(vString& name) {
  std::string path = std::string(vGetTempFolder().c_str()) + "/vlawsort.XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return false;
  ::close(fd);
  name.assign(path.c_str());
  return true;
}

bool sameSpec(const vsSortSpec& a, const vsSortSpec& b) {
  if (a.reverse != b.reverse) return false;
  for (int32_t level = 0; level < 3; ++level)
    if (a.getField(level) != b.getField(level)) return false;
  return true;
}

// The sort order for member module `member` of a composite module: each
// level's field mapped through "FieldModule<member id>" of the field's
// section in the composite's description, up to the first negative level; a
// level whose field the composite lacks keeps what it had.
void mapSpec(vsModule* composite, vIniFile& description, int32_t memberId,
             const vsSortSpec& request, vsSortSpec& spec) {
  vsTemplate* main = composite->getMainTemplate();
  vString key;
  key.format("FieldModule%d", int(memberId));
  for (int32_t level = 0; level < 3; ++level) {
    const int32_t id = request.getField(level);
    if (id < 0) break;
    vsField* field = main != nullptr ? main->findField(id) : nullptr;
    if (field == nullptr) continue;
    spec.setField(level, description.getInt(field->getSection().c_str(), key.c_str(), 0));
  }
}

// Sorts the member's documents into a new file of the kept sort order.
bool buildSortedList(vsModule* member, vsSortSpec& kept, vProgressSink* sink) {
  vString name;
  if (!newSortFile(name)) return false;
  vFileStream out;
  if (!out.openWrite(name.c_str())) {
    vRemoveFile(name.c_str());
    return false;
  }
  vsSortedSet* documents = member->findSortOrderExact(1, 2);
  vLongSet none;
  sortModuleByField(member, documents != nullptr ? *documents : none, kept, &out, sink);
  const bool ok = !out.isError() && out.close();
  if (!ok) {
    vRemoveFile(name.c_str());
    return false;
  }
  kept.setFileName(name.c_str());
  return true;
}

} // namespace

// ------------------------------------------------------------------ code 86

int32_t vDataSocket::getSortedList(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !selectModuleDatabase(moduleId, dbLaw)) return 0;
  vDocSet set;
  vsSortSpec requested;
  if (!vsReadItem(input, 0, set) || !vsReadItem(input, 1, requested)) {
    setError(erBadRequest, "RQ_GETSORTEDLIST");
    return 0;
  }
  vProgressSink* sink = nullptr;
  if (!vHandleRegistry::resolve(uint32_t(vsIntItem(input, 2)), sink, this)) return 0;

  vsSortSpec defaults;
  vsFillSortSpec(module, defaults);
  if (sameSpec(defaults, requested)) {
    output->add(new vPrm(requested));
    return 1;
  }
  // A file name from the request is never taken over: only the service names
  // sorted-list files.
  vsSortSpec spec(requested);
  spec.setFileName("");
  vsSortSpec* kept = module->findSortSpec(spec);
  if (!kept->getFileName().isEmpty()) {
    output->add(new vPrm(*kept));
    return 1;
  }

  vsModuleBase* base = vsModuleBase::instance();
  const bool composite = module->hasInfoShare();
  vIniFile description(module->getDescriptionPath().c_str());
  vsSortMerge runs;
  uint32_t total = 0;
  for (int32_t i = 0; base != nullptr && i < base->getCount(); ++i) {
    vsModule* member = base->module(i);
    const int32_t memberId = member->getId();
    if (!module->isInfoShare(memberId) || getModuleRights(memberId, vsRightRead) == 0) continue;
    if (!checkModule(memberId)) {
      clearError(); // a member that does not open is left out
      continue;
    }
    vsSortSpec memberSpec(spec);
    if (composite) mapSpec(module, description, memberId, spec, memberSpec);
    vsSortSpec* memberKept = member->findSortSpec(memberSpec);
    if (memberKept->getFileName().isEmpty() && !buildSortedList(member, *memberKept, sink))
      continue;
    if (!composite) continue;
    auto file = std::make_unique<vFileStream>();
    if (!file->openRead(memberKept->getFileName().c_str())) continue;
    total += uint32_t(file->getSize()) / 2;
    auto run = std::make_unique<vsSortRun>(uint32_t(memberId), file.release());
    if (run->readNext() && runs.add(run.get())) run.release();
  }
  if (composite && total != 0) {
    vString name;
    vFileStream out;
    if (newSortFile(name) && out.openWrite(name.c_str())) {
      runs.merge(&out);
      if (!out.isError() && out.close())
        kept->setFileName(name.c_str());
      else
        vRemoveFile(name.c_str());
    }
  }
  selectModuleDatabase(moduleId, dbLaw);
  output->add(new vPrm(*kept));
  return 1;
}

// ------------------------------------------------------------------ code 94

int32_t vDataSocket::orderDocSet(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  if (vsModuleBase::moduleById(moduleId) == nullptr || !selectModuleDatabase(moduleId, dbLaw))
    return 0;
  vDocSet set;
  if (!vsReadItem(input, 0, set)) {
    setError(erBadRequest, "RQ_DOCSETOPERATION");
    return 0;
  }
  // The sink stays its owner's: a request never deletes an object it names.
  vProgressSink* sink = nullptr;
  if (!vHandleRegistry::resolve(uint32_t(vsIntItem(input, 1)), sink, this)) return 0;

  const bool several = set.getCount() > 1;
  vMemStream* list = nullptr;
  if (several) {
    if (vsModuleBase* base = vsModuleBase::instance()) list = base->getDateOrder();
  } else {
    list = getModuleBufferStream(set.firstModule());
  }
  // Without a default sorted list there is no order to give: the set goes
  // back as it came.
  if (list == nullptr || list->getBuffer() == nullptr) {
    output->add(new vPrm(static_cast<vStatus&>(set)));
    return 1;
  }
  vRankedList& ranked = set.getRanked();
  // Entries the list does not reach come after those it orders.
  for (int32_t i = 0; i < ranked.getCount(); ++i) ranked.entry(i)->spare = INT_MAX;
  if (sink) sink->begin(this, set.count());
  const uint8_t* keys = list->getBuffer();
  const uint32_t pairs = list->getContentSize() / 8;
  const int32_t first = set.firstModule();
  int32_t order = 0;
  for (uint32_t k = 0; k < pairs; ++k) {
    const uint32_t docNo = vGetLe32(keys + 8 * k);
    const int32_t member = several ? int32_t(vGetLe32(keys + 8 * k + 4)) : first;
    vRankedDoc* entry = set.findRanked(member, int32_t(docNo));
    if (entry == nullptr) continue;
    entry->spare = order++;
    if (sink && sink->step(this, 1) == 0) break;
  }
  vStatus** items = ranked.getItems();
  std::stable_sort(items, items + ranked.getCount(), [](vStatus* a, vStatus* b) {
    const auto* x = static_cast<vRankedDoc*>(a);
    const auto* y = static_cast<vRankedDoc*>(b);
    if (x->relevance != y->relevance) return x->relevance > y->relevance;
    return x->spare < y->spare;
  });
  output->add(new vPrm(static_cast<vStatus&>(set)));
  return 1;
}
