/*
 * Carries out the commands of a document list window, standing between the window (the port), the
 * row list and the list document. A key press is mapped to a command or a list key, a command is
 * checked by isEnabled and run, and the port is then told to refresh its status. Actions that open
 * another window pack a descriptor or criteria into an open request, which vFillListDocument
 * unpacks when the new window is a list. Stepping through a query has two halves: stepQuery starts
 * it, and onQueryNotify puts the new portion into the shown descriptor.
 */
#include "lists/vlawlistcore.h"

#include <cstdlib>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "docwindows/vdocservices.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vtextfind.h"
#include "docwindows/vviewdescriptor.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlawlistdoc.h"
#include "lists/vlistclipboard.h"
#include "lists/vlistdocument.h"
#include "lists/vlistexport.h"
#include "lists/vlistmarks.h"
#include "lists/vsmarceritem.h"
#include "lists/vsmarcerfiling.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vfoundset.h"
#include "shell/vmessagebox.h"
#include "storage/vscard.h"
#include "view/vviewsettings.h"

vLawListCore::vLawListCore(vLawListPort& port, CLawListRenderer& list, CLawListDoc& doc)
    : port(port), list(list), doc(doc) {}

// ------------------------------------------------------------ commands

bool vLawListCore::knowsCommand(int32_t id) {
  // Attachment commands are not listed here, although isEnabled and runCommand accept them. A new
  // command has to be added to this switch as well as to those two.
  switch (id) {
    case lcToggle:
    case lcSelectAll:
    case lcUnselectAll:
    case lcCopy:
    case lcCut:
    case lcPaste:
    case lcRemove:
    case lcText:
    case lcCard:
    case lcContents:
    case lcSort:
    case lcRefresh:
    case lcStop:
    case lcSave:
    case lcSaveAs:
    case lcGoTo:
    case lcPrint:
    case lcPreview:
    case lcMarkModify:
    case lcMarkRemove:
    case lcSearchInList:
    case lcDocMark1:
    case lcDocMark2:
    case lcDocModule:
    case lcEditDocument:
    case lcEditCard:
    case lcEditCards:
    case lcLinkHere:
    case lcWordSearch:
    case lcExport:
    case lcGroup:
    case lcQueryBack:
    case lcQueryForward:
      return true;
    default:
      return false;
  }
}

// The single gate for commands: runCommand asks it again before acting, so some of the actions
// rely on conditions tested here and do not repeat them. The current row may be null, so each use
// of it tests the pointer first.
bool vLawListCore::isEnabled(int32_t id) {
  const bool waiting = port.isWaiting();
  const bool loaded = list.loadedCount() > 0;
  CLawListRow* row = list.findRow(list.currentRow());
  switch (id) {
    case lcToggle:
    case lcCopy:
    case lcLinkHere:
      return loaded;
    case lcSelectAll:
    case lcCut:
    case lcSearchInList:
    case lcPrint:
    case lcPreview:
    case lcGoTo:
      return !waiting && loaded;
    case lcUnselectAll:
      return list.selectedCount() > 0;
    case lcPaste:
      return !waiting && list.content() && port.clipboardHasSet();
    case lcRemove:
      return !waiting && list.rowCount() > 0;
    case lcText:
      return !waiting && row && row->hasProperty(5);
    case lcCard:
      return !waiting && row && row->hasProperty(2);
    case lcContents:
      return !waiting && row && row->hasProperty(1);
    case lcSort:
      return !waiting && loaded && list.module();
    case lcRefresh:
      return !waiting;
    case lcStop:
      return waiting || list.sortRunning();
    case lcSave:
    case lcSaveAs:
      // A list with no rows may be saved as an empty list. One that has rows, none of them loaded
      // yet, may not.
      return loaded || list.rowCount() == 0;
    case lcEditDocument:
    case lcEditCard:
    case lcMarkModify:
    case lcMarkRemove:
      return !waiting && editableCurrentRow();
    case lcEditCards:
      // All cards are edited under one module, so a list of several modules is refused. The right
      // to edit is tested on the loaded rows only.
      return !waiting && !doc.hasSeveralModules() && list.everyLoadedRowHas(vsRightEdit);
    case lcWordSearch:
      return !waiting && list.module() && list.rowCount() > 0;
    case lcDocMark1:
    case lcDocMark2:
      return true;
    case lcDocModule:
      return row && row->docNo != 0 && rowModule(*row) != nullptr;
    case lcQueryForward: {
      vSearchQuery* q = query();
      return !waiting && loaded && q && q->hasNext();
    }
    case lcQueryBack: {
      // Also from a portion that holds no document: the way back stays
      // open from an empty list.
      vSearchQuery* q = query();
      return !waiting && q && q->hasBack();
    }
    case lcExport:
    case lcGroup: {
      vInfoModule* m = list.module();
      if (waiting || !m) return false;
      const std::vector<CLawListRow*> marked = list.markedRows();
      return id == lcExport ? vListMayExport(m->canCopy(), loaded, marked)
                            : vListMayGroup(m->canCopy(), loaded, marked, list.content());
    }
    default:
      // Any number in the attachment range counts as enabled, whether or not the current row has
      // that many attachments.
      return id >= CLawListRenderer::attachmentCommandFirst &&
             id <= CLawListRenderer::attachmentCommandLast;
  }
}

// True means the command was enabled and was carried out as far as its action went. A cancelled
// dialog or a failed save also gives true, because the results of the actions are not passed on.
bool vLawListCore::runCommand(int32_t id) {
  if (!isEnabled(id)) return false;
  switch (id) {
    case lcToggle:
      list.toggleSelection(list.currentRow());
      // Moving down after the toggle lets repeated presses mark consecutive rows.
      list.onKey(lkDown, false);
      break;
    case lcSelectAll:
      list.selectAll(true);
      break;
    case lcUnselectAll:
      list.selectAll(false);
      break;
    case lcCopy:
      copyRows();
      break;
    case lcCut:
      // Copying comes first because it reads the marked rows that the next call removes.
      copyRows();
      list.removeSelectedRows();
      break;
    case lcPaste:
      pasteRows();
      break;
    case lcRemove:
      list.removeSelectedRows();
      break;
    case lcText:
      openDocument(lsText);
      break;
    case lcCard:
      openDocument(lsCard);
      break;
    case lcContents:
      openDocument(lsContents);
      break;
    case lcSort:
      sortList();
      break;
    case lcRefresh:
      list.refresh();
      break;
    case lcStop:
      stopList();
      break;
    case lcSave:
      // Asks for a path only when the list has none yet, while Save As asks each time.
      saveList(doc.path().empty());
      break;
    case lcSaveAs:
      saveList(true);
      break;
    case lcEditDocument:
      editDocument(lsText);
      break;
    case lcEditCard:
      editDocument(lsCard);
      break;
    case lcEditCards:
      editCards();
      break;
    case lcLinkHere:
      offerLink();
      break;
    case lcMarkModify:
      markRows(mkModify);
      break;
    case lcMarkRemove:
      markRows(mkRemove);
      break;
    case lcGoTo:
      goToRow();
      break;
    case lcSearchInList:
      searchInList();
      break;
    case lcWordSearch:
      wordSearch();
      break;
    case lcDocMark1:
      markDocument(1);
      break;
    case lcDocMark2:
      markDocument(2);
      break;
    case lcDocModule: {
      CLawListRow* row = list.findRow(list.currentRow());
      // The row is used without a test because isEnabled has just found it, with a document number
      // and a module.
      port.showDocumentModule(rowModule(*row), int32_t(row->docNo));
      break;
    }
    case lcPrint:
      port.printRows(false);
      break;
    case lcPreview:
      port.printRows(true);
      break;
    case lcExport:
      port.exportRows(false);
      break;
    case lcGroup:
      port.exportRows(true);
      break;
    case lcQueryBack:
    case lcQueryForward:
      stepQuery(id == lcQueryForward);
      break;
    default:
      // Only attachment commands get here: isEnabled has turned away every other number without a
      // case above.
      list.openAttachment(id);
      break;
  }
  port.statusChanged();
  return true;
}

// ------------------------------------------------------ keys, scrolling

const std::vector<vListMenuEntry>& vLawListCore::contextMenu() {
  using E = vListMenuEntry;
  // Built once, on the first call. A submenu entry stays open until its submenuEnd, so the two
  // must be kept in pairs. The shortcut after the tab is only text: the key itself is bound in
  // keyAction, and both have to be changed together.
  static const std::vector<vListMenuEntry> entries = {
      {E::item, lcToggle, "Выделить/Снять выделение\tIns"},
      {E::separator},
      {E::item, lcCut, "Вырезать\tCtrl+X"},
      {E::item, lcCopy, "Копировать\tCtrl+C"},
      {E::item, lcPaste, "Вставить\tCtrl+V"},
      {E::item, lcRemove, "Удалить из списка\tDel"},
      {E::separator},
      {E::submenu, 0, "Показать документ"},
      {E::item, lcText, "&Текст"},
      {E::item, lcCard, "&Карта"},
      {E::item, lcContents, "&Оглавление"},
      {E::submenuEnd},
      {E::item, lcEditDocument, "Редактировать документ\tF4"},
      {E::item, lcEditCards, "Редактировать карты"},
      {E::item, lcLinkHere, "Указать для ссылки\tCtrl+F9"},
      {E::separator},
      {E::item, lcSelectAll, "Выделить все\tCtrl+A"},
      {E::item, lcUnselectAll, "Отменить выделение всех"},
      {E::item, lcSort, "Сортировка\tAlt+S"},
      {E::item, lcSearchInList, "Поиск в списке"},
      {E::item, lcWordSearch, "Поиск словосо&четаний\tCtrl+T"},
      {E::submenu, 0, "Отметить для ..."},
      {E::item, lcMarkModify, "модификации"},
      {E::item, lcMarkRemove, "удаления"},
      {E::submenuEnd},
      {E::item, lcRefresh, "Обновить"},
      {E::item, lcStop, "Стоп"},
      {E::separator},
      {E::item, lcSave, "&Сохранить\tCtrl+S"},
      {E::item, lcSaveAs, "Сохранить &как..."},
      {E::item, lcPrint, "&Печать...\tCtrl+P"},
      {E::item, lcPreview, "Просмотр п&ечати"},
  };
  return entries;
}

// Maps a key press to an action without running it or testing whether it is enabled. Order
// matters: exact combinations come first, then Alt and Ctrl letters, then keys by themselves. A
// modified key that matches nothing in the first groups falls through to the last, so Alt+Enter
// still opens the text.
vListKeyAction vLawListCore::keyAction(const vListKeyPress& p) {
  using K = vListKeyCode;
  auto command = [](int32_t id) { return vListKeyAction{vListKeyAction::command, id}; };
  auto key = [](int32_t k) { return vListKeyAction{vListKeyAction::listKey, k}; };
  if (p.key == K::f10 && p.shift) return {vListKeyAction::contextMenu, 0};
  if (p.key == K::f9 && p.ctrl && !p.shift && !p.alt) return command(lcLinkHere);
  // Has to stand before the switch below, which handles F4 only together with Shift.
  if (p.key == K::f4 && !p.shift && !p.ctrl && !p.alt) return command(lcEditDocument);
  if (p.alt && !p.ctrl) {
    switch (p.letter) {
      case 'G':
        return command(lcGoTo);
      case 'I':
        return command(lcDocModule);
      case 'S':
        return command(lcSort);
      default:
        break;
    }
  }
  if (p.ctrl && !p.shift) {
    // Ctrl and a letter, by the letter's position in any layout.
    static constexpr std::pair<int32_t, int32_t> letters[] = {
        {'A', lcSelectAll}, {'C', lcCopy},  {'V', lcPaste},      {'X', lcCut},
        {'S', lcSave},      {'P', lcPrint}, {'T', lcWordSearch}, {'E', lcExport},
    };
    for (const auto& [letter, id] : letters)
      if (p.letter == letter) return command(id);
  }
  switch (p.key) {
    case K::escape:
      return key(lkEscape);
    case K::enter:
      return command(lcText);
    case K::space:
      return key(lkSpace);
    case K::pageUp:
      return key(lkPageUp);
    case K::pageDown:
      return key(lkPageDown);
    case K::end:
      return key(lkEnd);
    case K::home:
      return key(lkHome);
    case K::up:
      return key(lkUp);
    case K::down:
      return key(lkDown);
    case K::insert:
      // Ctrl is tested first, so Ctrl+Shift+Insert copies. With neither modifier Insert toggles
      // the row.
      return command(p.ctrl ? lcCopy : p.shift ? lcPaste : lcToggle);
    case K::del:
      return command(p.shift ? lcCut : lcRemove);
    case K::f2:
      return command(lcSave);
    case K::f4:
    case K::f5:
      // Shift+F4 sets mark 1 and Shift+F5 sets mark 2. With Ctrl held, or without Shift, the key
      // is left unhandled.
      if (p.shift && !p.ctrl) return command(p.key == K::f4 ? lcDocMark1 : lcDocMark2);
      break;
    default:
      break;
  }
  return {};
}

// Tells the window whether the key was used up. Commands and the context menu always take it, list
// keys leave the answer to the list, and an unmapped key is handed back with false. The status is
// refreshed in the last case too; for a command runCommand does that itself.
bool vLawListCore::keyDown(const vListKeyPress& press) {
  const vListKeyAction action = keyAction(press);
  switch (action.kind) {
    case vListKeyAction::contextMenu:
      port.showContextMenu(5, 5);
      return true;
    case vListKeyAction::command:
      // A disabled command's key is taken all the same.
      runCommand(action.value);
      return true;
    case vListKeyAction::listKey: {
      const bool taken = list.onKey(action.value, press.ctrl) != 0;
      port.statusChanged();
      return taken;
    }
    case vListKeyAction::none:
      break;
  }
  port.statusChanged();
  return false;
}

// Returns the top row after the move, so the caller can bring its scroll bar in line with where
// the list really stands. Line and page steps do nothing while the list reports no visible row.
int32_t vLawListCore::scroll(vListScroll how, int32_t position) {
  switch (how) {
    case vListScroll::lineUp:
      if (list.firstVisibleRow() >= 0) list.setTopRow(list.topRow() - 1);
      break;
    case vListScroll::lineDown:
      if (list.lastVisibleRow() >= 0) list.setTopRow(list.topRow() + 1);
      break;
    case vListScroll::pageUp: {
      const int32_t first = list.firstVisibleRow();
      // Pages overlap by one row. With rows 10 to 19 in view, page up puts row 10 at the bottom,
      // and page down puts row 19 at the top.
      if (first >= 0) list.scrollRowToBottom(first);
      break;
    }
    case vListScroll::pageDown: {
      const int32_t last = list.lastVisibleRow();
      if (last >= 0) list.scrollToRow(last);
      break;
    }
    case vListScroll::thumbRelease:
      list.scrollToRow(position);
      break;
    case vListScroll::top:
      list.scrollToRow(0);
      break;
    case vListScroll::bottom:
      list.scrollRowToBottom(list.rowCount() - 1);
      break;
    case vListScroll::thumbTrack:
      // Tracking does not scroll: the rows would be asked for on the way.
      break;
  }
  return list.topRow();
}

// --------------------------------------------------------- current row

vInfoModule* vLawListCore::rowModule(const CLawListRow& row) const {
  // The active modules are searched first. The list's own module is the fallback for when it is
  // not among them. Null means the row's module cannot be reached, and callers must expect that.
  if (vInfoModule* m = vActiveModules().findById(row.moduleId)) return m;
  vInfoModule* own = list.module();
  return own && int32_t(own->getId()) == row.moduleId ? own : nullptr;
}

// Editing needs all of these at once: a loaded row with a document number, a reachable module that
// is writable and has a source folder, and the edit right on the row itself.
bool vLawListCore::editableCurrentRow() const {
  CLawListRow* row = list.findRow(list.currentRow());
  if (!row || row->docNo == 0) return false;
  vInfoModule* m = rowModule(*row);
  return m && m->canWrite() && !m->getSourceFolder().isEmpty() && row->hasProperty(vsRightEdit);
}

std::vector<vString> vLawListCore::attachmentFiles() const {
  std::vector<vString> files;
  CLawListRow* row = list.findRow(list.currentRow());
  vInfoModule* m = row ? rowModule(*row) : nullptr;
  if (!m || !m->canAttach()) return files;
  // Both ends of the command range are included, hence the added one: a range from 100 to 109 has
  // room for ten files. Files beyond the range are left out because no command could open them.
  const size_t most =
      size_t(CLawListRenderer::attachmentCommandLast - CLawListRenderer::attachmentCommandFirst) +
      1;
  for (const vListAttachment& a : vListAttachments(row->attachments)) {
    if (files.size() == most) break;
    files.push_back(a.file);
  }
  return files;
}

// ------------------------------------------------------------- actions

bool vLawListCore::openDocument(uint8_t kind) {
  // Only the text is held back here while the window waits. The card and the contents are held
  // back by isEnabled, so a direct call for them would go through.
  if (kind == lsText && port.isWaiting()) return false;
  CLawListRow* row = list.findRow(list.currentRow());
  if (!row || row->docNo == 0) return false;
  vInfoModule* m = rowModule(*row);
  if (!m) return false;
  // A module that shows a document's original file in place of its text:
  // the first attachment, when it is the original ("BODY").
  if (kind == lsText && m->getShowOriginal()) {
    // The split only tests whether the attachments begin with an original. The name and file it
    // yields are not used, since openAttachment finds the file by its command number.
    vString name, file;
    if (vsSplitBodyRef(row->attachments.c_str(), name, file))
      return list.openAttachment(CLawListRenderer::attachmentCommandFirst);
  }
  vWordListCondition words(1, 4);
  // The words the list was found with are handed to the new descriptor along with the document
  // number.
  list.collectSearchWords(words, false);
  std::unique_ptr<vViewDescriptor> d = vListRowDescriptor(m, kind, row->docNo, &words);
  if (!d) return false;
  vOpenRequest request;
  request.kind = wkText;
  request.moduleId = uint16_t(row->moduleId);
  request.documentNumber = row->docNo;
  request.payload = vBoxDescriptor(std::move(d));
  return port.openWindow(request);
}

// Differs from openDocument in the descriptor it builds and in the window kind, which is the one
// for stored documents. The kind argument chooses between text and card. A null descriptor ends
// the action without a message.
bool vLawListCore::editDocument(uint8_t kind) {
  CLawListRow* row = list.findRow(list.currentRow());
  if (!row || row->docNo == 0) return false;
  std::unique_ptr<vViewDescriptor> d = vListEditDescriptor(rowModule(*row), kind, row->docNo);
  if (!d) return false;
  vOpenRequest request;
  request.kind = wkStoredDocument;
  request.moduleId = uint16_t(row->moduleId);
  request.documentNumber = row->docNo;
  request.payload = vBoxDescriptor(std::move(d));
  return port.openWindow(request);
}

bool vLawListCore::editCards() {
  // Any loaded row will do to find the module, because isEnabled has ruled out lists of several
  // modules. The request names no document number: the descriptor stands for the whole set.
  CLawListRow* row = list.firstLoadedRow();
  vDocSet* set = list.content();
  if (!row || !set) return false;
  std::unique_ptr<vViewDescriptor> d = vListGroupCardDescriptor(rowModule(*row), *set);
  if (!d) return false;
  vOpenRequest request;
  request.kind = wkStoredDocument;
  request.moduleId = uint16_t(row->moduleId);
  request.payload = vBoxDescriptor(std::move(d));
  return port.openWindow(request);
}

bool vLawListCore::offerLink() {
  CLawListRow* row = list.findRow(list.currentRow());
  if (!row || row->docNo == 0) return false;
  // The port decides whether the link is taken, and its answer is the result.
  return port.offerLink(row->linkText(), -1);
}

bool vLawListCore::searchInList() {
  vDocSet* set = list.content();
  if (!set || set->getCount() == 0) return false;
  // The search is opened for the first module of the set, even when the list holds documents of
  // others. As in rowModule, the list's own module stands in when the active modules do not
  // include it.
  const int32_t first = set->firstModule();
  vInfoModule* m = vActiveModules().findById(first);
  if (!m && list.module() && int32_t(list.module()->getId()) == first) m = list.module();
  if (!m) return false;
  auto criteria = vListSearchCriteria(*set, listName(), [](int32_t id) {
    vInfoModule* other = vActiveModules().findById(id);
    // A module that is not active gets an empty name in the criteria.
    return other ? other->getName() : vString();
  });
  vOpenRequest request;
  request.kind = wkSearch;
  request.moduleId = uint16_t(first);
  // The payload is a std::any, which can hold only copyable types, so ownership moves from the
  // unique pointer to a shared one.
  request.payload = std::shared_ptr<vPrmList>(criteria.release());
  return port.openWindow(request);
}

bool vLawListCore::wordSearch() {
  vDocSet* set = list.content();
  vInfoModule* m = list.module();
  if (!set || set->count() == 0 || !m || port.isWaiting()) return false;
  // The session's options without their words, with the list's words.
  const vTextFindState fresh;
  const vTextFindState* session = port.textFind();
  vWordListCondition words(session ? session->find : fresh.find);
  // The words are added before the dialog opens, so the user starts from those the list was found
  // with and can change them there.
  list.collectSearchWords(words, false);
  if (!port.askWordSearch(words)) return false;
  vListWordSearch target =
      vListWordSearchTarget(m, *set, words, int32_t(vDocColour(vViewSettings::findWord)));
  vOpenRequest request;
  request.moduleId = uint16_t(m->getId());
  // The target decides which window follows: a text window when it holds lines, otherwise a new
  // list when it holds documents. With neither, nothing is opened.
  if (target.lines) {
    request.kind = wkText;
    request.payload = vBoxDescriptor(std::move(target.lines));
  } else if (target.documents) {
    request.kind = wkDocList;
    request.payload = std::shared_ptr<vDocListDescriptor>(target.documents.release());
  } else {
    return false;
  }
  return port.openWindow(request);
}

bool vLawListCore::markDocument(int32_t mark) {
  CLawListRow* row = list.findRow(list.currentRow());
  if (!row || row->docNo == 0) return false;
  vInfoModule* m = rowModule(*row);
  if (!m) return false;
  // The request takes two integers in this order: the document number, then the mark. The answer
  // does not come back here but goes to the port's answer target.
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(row->docNo)));
  params->add(new vPrm(int32_t(mark)));
  return m->request(lrDocMark, params, port.answerTarget(), 0);
}

void vLawListCore::markRows(int32_t kind) {
  vInfoModule* m = list.module();
  if (!m) return;
  std::vector<std::pair<int32_t, uint32_t>> documents;
  // Each document keeps the module id of its own row, while the path and the login below come from
  // the list's module.
  for (CLawListRow* row : list.markedRows()) documents.emplace_back(row->moduleId, row->docNo);
  // The text is copied into a std::string within this statement, so it does not depend on how long
  // the login object lives. Without a data source the login is empty.
  const std::string login = m->getDataSource() ? m->getDataSource()->getLogin().c_str() : "";
  vStatus status;
  if (!vMarkDocuments(m->getDbPath().c_str(), vMarkKind(kind), documents, login, status)) {
    vString text;
    status.getErrorText(text);
    port.messageBox(text, vMbOk | vMbIconError);
  }
}

// Puts the same rows on the clipboard in several forms: text, RTF and HTML for other programs, and
// the bytes of the document set, which pasteRows reads back.
void vLawListCore::copyRows() {
  const std::vector<CLawListRow*> rows = list.markedRows();
  if (rows.empty()) return;
  vListClipboardRows out;
  out.text = list.markedText();
  out.rtf = vListRowsRtf(rows);
  out.html = vListRowsHtml(rows);
  if (std::unique_ptr<vDocSet> set = list.markedSet()) out.set = vListSetBytes(*set);
  port.putRows(out);
}

bool vLawListCore::pasteRows() {
  std::vector<uint8_t> bytes;
  if (!port.clipboardSet(bytes)) return false;
  vDocSet set(-1);
  // Bytes that do not form a set are refused before the list is touched.
  if (!vReadListSet(bytes.data(), bytes.size(), set)) return false;
  return list.pasteSet(set);
}

void vLawListCore::sortList() {
  vInfoModule* module = list.module();
  if (!module) return;
  // The dialog works on a copy, so cancelling leaves the module's sort order as it was. An
  // accepted order is stored in the module, not in the list, and so stays there after this call.
  vsSortSpec copy(module->getSortSpec());
  if (!port.askSortOrder(vSortFieldsOf(module), copy)) return;
  module->getSortSpec() = copy;
  list.requestSortOrder();
  // The port is told of a running sort only if the request really started one.
  if (list.sortRunning()) port.sortStarted();
}

bool vLawListCore::saveList(bool askPath) {
  std::string path = doc.path();
  if (askPath || path.empty()) {
    // A name is proposed only for a list that has never had a path. Otherwise the dialog receives
    // the present path in its second argument and an empty proposal.
    const std::string proposed = path.empty() ? doc.proposedFileName() : std::string();
    if (!port.askSavePath(proposed, path)) return false;
  }
  if (!doc.save(path)) {
    // A failure that leaves no error in the document's status shows no message, and the caller
    // sees only false.
    if (doc.status().isError()) {
      vString text;
      doc.status().getErrorText(text);
      port.messageBox(text, vMbOk | vMbIconError);
    }
    return false;
  }
  return true;
}

void vLawListCore::stopList() {
  // Everything that may be running is stopped in turn: the sort, the window's requests, then the
  // list's own loading. Stop is enabled for a sort as well as for waiting, so all of them are
  // covered.
  list.stopSort();
  port.cancelRequests();
  list.stop();
}

void vLawListCore::goToRow() {
  vString number;
  if (!port.askRowNumber(number)) return;
  // The user counts rows from one and the list from zero: "5" selects row 4. Text that does not
  // begin with a number reads as 0 and passes -1 on.
  list.setCurrentRow(int32_t(atol(number.c_str())) - 1);
}

bool vLawListCore::stepQuery(bool forward) {
  vSearchQuery* q = query();
  if (!q) return false;
  // The query is given this object to notify. The result tells only whether the step was started;
  // the list changes later, in onQueryNotify.
  return forward ? q->next(this) : q->back(this);
}

void vLawListCore::closeList() {
  if (list.sortRunning()) {
    // Escape while the list is sorted stops the sort, not the window.
    list.stopSort();
    return;
  }
  // Once closing has been confirmed, further calls return here, so neither the question nor
  // closeWindow comes a second time.
  if (closing) return;
  if (doc.isModified()) {
    const int32_t answer =
        port.messageBox(vString(vToCp1251("Сохранить изменения в списке документов?").c_str()),
                        vMbYesNoCancel | vMbIconQuestion);
    if (answer == vIdCancel) return;
    // A save that fails or is cancelled keeps the window open, so the changes are not lost. Only a
    // refusal to save closes a modified list without writing it.
    if (answer == vIdYes && !saveList(doc.path().empty())) return;
  }
  closing = true;
  port.closeWindow();
}

// ------------------------------------------------------ the whole list

vString vLawListCore::listName() const {
  return doc.title().isEmpty() ? vString(vToCp1251("Список документов").c_str()) : doc.title();
}

// Makes a bookmark by writing the shown list in list file form and reading it into a bookmark
// descriptor. The parameter list is left out, as in a file. Null is returned when there is no
// list, nothing could be stored, or the stored form cannot be read.
std::unique_ptr<vsMarcerItem> vLawListCore::makeBookmark() const {
  const vDocListDescriptor* shown = list.descriptor();
  if (!shown) return nullptr;
  // A list file is N and then the descriptor's stored form.
  const std::vector<uint8_t> bytes = vListFileBytes(*shown, false);
  if (bytes.size() <= 4) return nullptr;
  auto stored = std::make_unique<vsMarcerDescriptor>(vsMarcerDescriptor::classDocList);
  vMemStream m(uint32_t(bytes.size()) + 16, 1024);
  // Drops the four length bytes, because the bookmark descriptor reads the bare record. The seek
  // below is needed so that reading starts at its first byte.
  m.writeBlock(bytes.data() + 4, uint32_t(bytes.size() - 4));
  m.seek(0);
  if (!stored->get(&m)) return nullptr;
  auto item = std::make_unique<vsListMarcer>(std::string(), std::move(stored));
  // A title that is not accepted as a bookmark name is replaced by a plain fixed one.
  if (!vsNameBookmark(*item, listName()))
    vsNameBookmark(*item, vString(vToCp1251("Список").c_str()));
  return item;
}

// Fills three sets from the list: all documents, the current one, and the marked ones. The current
// set stays empty when no row is current or the row is not loaded. On false the outputs are left
// untouched.
bool vLawListCore::listDocuments(vString& name, vDocSet& all, vDocSet& current,
                                 vDocSet& selected) const {
  vDocSet* set = list.content();
  if (!set) return false;
  name = listName();
  all = *set;
  current = vDocSet(-1);
  if (CLawListRow* row = list.findRow(list.currentRow()))
    current.add(row->moduleId, int32_t(row->docNo));
  selected = *list.markedSet();
  return true;
}

vSearchQuery* vLawListCore::query() const {
  const vDocListDescriptor* shown = list.descriptor();
  return shown ? shown->query.get() : nullptr;
}

// Called when a step of the query reports. Code 0, a missing query or a missing result leaves the
// old portion on the screen.
void vLawListCore::onQueryNotify(uint32_t code) {
  vSearchQuery* q = query();
  vDocListDescriptor* shown = list.descriptor();
  if (!q || !shown || code == 0) return;
  std::unique_ptr<vDocSet> set = q->copyResultSet();
  if (!set) return;
  // The list shows the portion now: its rows are read again from the top.
  list.setDescriptor(nullptr);
  // The list has let go of the descriptor by now, so it does not hold on to the set that is
  // replaced here. The descriptor object itself stays the same, and with it the query needed for
  // the next step.
  shown->setContent(set.release());
  list.setDescriptor(shown);
  port.repaint();
  port.statusChanged();
}

// Builds a descriptor entirely from copies, so the found result stays usable for its owner. The
// request's parameters are kept because the list's title is made from them, and without a request
// an empty list is used. The documents must be present, which vFillListDocument checks before
// calling.
std::unique_ptr<vDocListDescriptor> vListOfFoundDocuments(const vFoundDocuments& found) {
  vInfoModule* module = vActiveModules().findById(uint16_t(found.moduleId));
  auto descriptor = std::make_unique<vDocListDescriptor>(
      module, found.requestCode, found.request ? new vPrmList(found.request.get()) : new vPrmList);
  descriptor->setContent(new vDocSet(found.documents.get()));
  if (found.query) descriptor->query = std::make_unique<vSearchQuery>(*found.query);
  return descriptor;
}

// Fills a new list document from the first source the request offers: a handed-over descriptor,
// found documents, a file path, or else an empty list for the current module. Only reading a file
// can fail, and then the error text is never left empty.
bool vFillListDocument(CLawListDoc& document, const vOpenRequest& request, vInfoModule* current,
                       vString& error) {
  auto* handed = std::any_cast<std::shared_ptr<vDocListDescriptor>>(&request.payload);
  auto* found = std::any_cast<vFoundDocuments>(&request.payload);
  if (handed && *handed) {
    // The document gets its own copy and the request keeps its descriptor. The copy has no query,
    // unlike a list made from found documents that came with one.
    document.takeDescriptor(std::make_unique<vDocListDescriptor>(handed->get()));
  } else if (found && found->documents) {
    document.takeDescriptor(vListOfFoundDocuments(*found));
  } else if (!request.path.empty()) {
    if (!document.open(request.path, current)) {
      if (document.status().isError()) document.status().getErrorText(error);
      if (error.isEmpty()) error.assign(vToCp1251("Список документов не прочитан.").c_str());
      return false;
    }
    if (document.title().isEmpty()) {
      const std::string& p = request.path;
      const size_t slash = p.rfind('/');
      // A list without a title is named after its file: "/home/lists/tax.vdq" gives "tax.vdq". The
      // path is UTF-8 and titles are CP1251, hence the conversion.
      document.setTitle(
          vString(vToCp1251(slash == std::string::npos ? p : p.substr(slash + 1)).c_str()));
    }
  } else {
    document.newList(current);
  }
  return true;
}
