// The information area of a composite module (code 99): the module holds no
// documents of its own; its "law" database and its word indexes are emptied
// and filled again, field by field and member by member, with the value
// dictionaries and index words of its member modules, so that its search
// pages offer the values and words of all of them.
//
// Members: the modules whose ids the description's [InfoShare] list names
// that this session may read and that open. A module without the list holds
// documents of its own and is refused.
// Field mapping: the built-in fields 1, 3 and 4 take the member's field of the
// same id; any other field takes the member's field named by the key
// "FieldModule<member id>" of the field's section (0 or none: nothing).
#include <memory>

#include "foundation/vbarename.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "searchcore/vswordindex.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "service/vsupdatejournal.h"
#include "storage/vsdictio.h"
#include "storage/vskeylist.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestsink.h"
#include "storage/vsscheme.h"
#include "storage/vslawtrans.h"

namespace {

constexpr int32_t kHeading = PROGRESS_TEXT_SEPARATOR | vsSinkList; // 28

// How a field's values travel from a member into the information module.
enum class Transfer { none, line, shortLine, tree, range, words };

Transfer transferOf(vsFieldType type) {
  switch (type) {
    case ftLine:
      return Transfer::line;
    case ftShortLine:
      return Transfer::shortLine;
    case ftRubric:
      return Transfer::tree;
    case ftDate:
    case ftLongDate:
    case ftNumber:
      return Transfer::range;
    case ftWords:
      return Transfer::words;
    default:
      return Transfer::none;
  }
}

// One run of the build, under the base lock.
class InfoArea {
 public:
  InfoArea(vDataSocket& session, vsModule& module, vProgressSink* sink)
      : session(session),
        module(module),
        sink(sink),
        description(module.getDescriptionPath().c_str()) {}

  // Empties the module's database, key lists and word indexes.
  bool empty() {
    if (!vsEmptyCurrentDatabase()) {
      if (!session.isError()) session.setError(erDbError, module.getFolder().c_str());
      return false;
    }
    module.touch();
    vRemoveFiles(vsKeyListMask(module.getFolder().c_str()).c_str());
    for (int32_t kind : {vsIndexHeaders, vsIndexTexts})
      if (vsWordIndex* index = module.getWordIndex(kind)) index->erase();
    return true;
  }

  // Fills every field of the main template; false when the user stopped.
  bool fill() {
    vsTemplate* fields = module.getMainTemplate();
    for (int32_t i = 0; fields != nullptr && i < fields->getCount(); ++i) {
      vsField* field = fields->item(i);
      if (field->getType() == ftRubric && !field->isAutoDel())
        loadTree(*field);
      else if (!fillFromMembers(*field))
        return false;
    }
    return true;
  }

 private:
  // A rubric whose tree is kept by hand takes the tree of the file its "Load"
  // key names in the module's folder.
  void loadTree(vsField& field) {
    session.selectModuleDatabase(module.getId(), dbLaw);
    const vString name = description.getString(field.getSection().c_str(), "Load", "");
    if (name.isEmpty()) return;
    if (!vIsBareName(name.c_str())) {
      if (!session.isError()) session.setError(erFileOpen, name.c_str());
      return;
    }
    vString path(module.getFolder());
    path.addTrailingSeparator();
    path.append(name);
    vFileStream file(-1, 0x10000);
    if (!file.openRead(path.c_str())) {
      if (!session.isError()) session.copyError(file);
      return;
    }
    addTreeValue(field.getId(), &file);
  }

  // One counted series over the base's modules; false when the user stopped.
  bool fillFromMembers(vsField& field) {
    vsModuleBase* base = vsModuleBase::instance();
    const int32_t count = base ? base->getCount() : 0;
    total = count - 1;
    done = 0;
    if (sink) sink->begin(&session, total);
    for (int32_t m = 0; m < count; ++m) {
      vsModule* member = base->module(m);
      if (isMember(member)) {
        vsSinkText(sink, &session, field.getName().c_str(), PROGRESS_TEXT_CAPTION);
        vsSinkText(sink, &session, member->getQuotedName().c_str(), PROGRESS_TEXT_STATUS);
        const int32_t from = mappedField(field, member->getId());
        if (from != 0 && !transfer(field, *member, from)) return false;
      }
      ++done;
      if (sink && !sink->step(&session, 1)) return false;
    }
    return true;
  }

  // A member is named by the list and readable by this session, and opens.
  bool isMember(vsModule* member) {
    const int32_t id = member->getId();
    if (!module.isInfoShare(id)) return false;
    if (session.getModuleRights(id, vsRightRead) == 0 && session.getAllModules() == 0) return false;
    // A member that does not open is left out; its failure is not the build's.
    const bool failedBefore = session.isError();
    const bool opened = session.checkModule(id) != 0;
    if (!opened && !failedBefore) session.clearError();
    return opened;
  }

  int32_t mappedField(const vsField& field, int32_t memberId) {
    const int32_t id = field.getId();
    if (id == 1 || id == 3 || id == 4) return id;
    vString key;
    key.format("FieldModule%d", int(memberId));
    return description.getInt(field.getSection().c_str(), key.c_str(), 0);
  }

  // Moves the member's field `from` into the field; false when the user
  // stopped (a failure stays on the session and the build goes on).
  bool transfer(vsField& field, vsModule& member, int32_t from) {
    const Transfer kind = transferOf(field.getType());
    if (kind == Transfer::none) return true;
    if (kind == Transfer::words) return mergeWords(field, member, from);
    if (!session.selectModuleDatabase(member.getId(), dbLaw)) return true;
    vTempFileStream values(nullptr, 0x10000);
    bool ok = false;
    switch (kind) {
      case Transfer::line:
        ok = scanStrValues(from, &values) != 0;
        break;
      case Transfer::shortLine:
        ok = scanShortValues(from, &values) != 0;
        break;
      case Transfer::tree:
        ok = scanTreeValues(from, &values) != 0;
        break;
      default:
        ok = scanDateValues(from, &values) != 0;
        break;
    }
    if (!session.selectModuleDatabase(module.getId(), dbLaw) || !ok) return failed(values);
    values.seek(0, 0);
    const int32_t id = field.getId();
    switch (kind) {
      case Transfer::line:
        ok = addStrValue(id, &values) != 0;
        break;
      case Transfer::shortLine:
        ok = addShortValue(id, &values) != 0;
        break;
      case Transfer::tree:
        ok = addTreeValue(id, &values) != 0;
        break;
      default:
        ok = addDateValue(id, &values) != 0;
        break;
    }
    return ok || failed(values);
  }

  bool failed(vStatus& stream) {
    if (!session.isError()) {
      if (stream.isError())
        session.copyError(stream);
      else
        session.setError(erDbError, module.getFolder().c_str());
    }
    return true;
  }

  // The member's word index of the mapped kind joins the module's index of
  // the field's kind. The merge reports to the request's sink, which may stop
  // it (the index then keeps its files); the field's series goes on after.
  bool mergeWords(vsField& field, vsModule& member, int32_t from) {
    vsWordIndex* source = dbsGetFinder(member.getId(), from);
    vsWordIndex* target = dbsGetFinder(module.getId(), field.getId());
    if (source == nullptr || target == nullptr) return true;
    target->update(source, sink);
    target->setSink(nullptr);
    const bool stopped = target->getCode() == erUserBreak;
    if (target->isError() && !stopped && !session.isError()) session.copyError(*target);
    if (stopped) return false;
    if (sink) {
      sink->begin(&session, total);
      if (!sink->setPos(&session, done)) return false;
    }
    return true;
  }

  vDataSocket& session;
  vsModule& module;
  vProgressSink* sink;
  vIniFile description;
  int32_t total = 0;
  int32_t done = 0;
};

// The rebuild's section of the update journal: module 0, dated when it
// begins; no reception stage was run, and the whole is "OK" only when the
// build ended without an error.
void recordInJournal(const vsModule& module, bool succeeded) {
  vsUpdateJournal journal;
  journal.openBase();
  vDateTime now;
  now.setNow();
  journal.beginSection(0, now.getSeconds());
  journal.setText(vsJournalKey::moduleName, module.getName().c_str());
  for (vsJournalKey key :
       {vsJournalKey::preparation, vsJournalKey::unpacking, vsJournalKey::gallery,
        vsJournalKey::documents, vsJournalKey::attachments, vsJournalKey::namesIndex,
        vsJournalKey::textsIndex, vsJournalKey::navigator})
    journal.setStage(key, false);
  if (succeeded)
    for (vsJournalKey key :
         {vsJournalKey::completeness, vsJournalKey::update, vsJournalKey::status})
      journal.setStage(key, true);
  journal.close();
}

} // namespace

int32_t vDataSocket::makeInfoArea(int32_t moduleId, const vPrmList* input) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vProgressSink* sink = nullptr;
  if (!vsRequestSink(input, sink, this)) return 1;
  unlockBaseRead();

  int32_t result = 1;
  int32_t locked = 0;
  try {
    vsSinkText(sink, this, vToCp1251("Формирование информационного поля").c_str(), kHeading);
    // The whole build runs under one hold: no request sees the module
    // between emptying and filling.
    locked = lockBaseFor(sink, "1");
    if (!locked) {
      setError(erBaseLockTimeout, "1");
    } else if (!module->hasInfoShare()) {
      // A module without members holds documents of its own: emptying its
      // database would lose them.
      vString text(" ");
      text.append(module->getTitle());
      text.append(vToCp1251(": модуль не собирается из других модулей.").c_str());
      setError(erServe, text.c_str());
    } else if (selectModuleDatabase(moduleId, dbLaw)) {
      InfoArea area(*this, *module, sink);
      if (area.empty() && !area.fill()) {
        // Stopped: each member's transfer is whole or not begun, and an
        // index merge that was stopped kept its files. Not recorded.
        setError(erUserBreak);
        result = 0;
      } else {
        recordInJournal(*module, !isError());
      }
    } else if (!isError()) {
      setError(erModuleDatabase, module->getFolder().c_str());
    }
    if (result) {
      vsSinkOutcome(sink, *this, isError(),
                    vToCp1251("Информационное поле не сформировано.").c_str(),
                    vToCp1251("Информационное поле успешно сформировано.").c_str());
    }
  } catch (...) {
    vLog("Exception at vDataSocket::makeInfoArea. Continue...", 5);
  }
  if (locked) unlockBase();
  lockBaseRead("vDataSocket::makeInfoArea");
  return result;
}
