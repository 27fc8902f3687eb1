/*
 * Gives document windows their loader clock, load dialogs, link dialogs, module card log and check
 * lists. A click in a pane goes first to an attachment under it; otherwise, while the link dialog
 * is open, it becomes that dialog's target through the nearest named anchor. A single static
 * pointer tells which link dialog is open, and the dialog's constructor, closing path and
 * destructor keep it current. The load dialog and the card log dialog receive answers after their
 * constructors return, so each cuts itself off from its source in its destructor. The check lists
 * share rows, check boxes and events in one base, and the derived lists paint the rest of the row.
 */
#include "docwindows/vwxdocservices.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cmath>
#include <map>

#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vhistory.h"
#include "docwindows/vloaders.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxnavview.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "shell/vbaseview.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vwindowkinds.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxmodulecombo.h"
#include "shell/vwxsvgicons.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vwxtext.h"

namespace {

wxString u8(const char* s) {
  return wxString::FromUTF8(s);
}

// ---- the loaders' clock ----
class WxLoaderClock : public vLoaderClock {
 public:
  // Starts a repeating timer, which ticks until stopTimer is called with its id. Ids count up from
  // 1 and a stopped id is not handed out again, so a late stop cannot hit a newer timer.
  int32_t startTimer(int32_t ms, std::function<void()> tick) override {
    const int32_t id = ++last;
    auto timer = std::make_unique<Timer>(std::move(tick));
    timer->Start(ms);
    timers[id] = std::move(timer);
    return id;
  }
  // An unknown or already stopped id is ignored, so stopping twice does no harm.
  void stopTimer(int32_t id) override {
    auto it = timers.find(id);
    if (it == timers.end()) return;
    it->second->Stop();
    // Not deleted inside its own tick.
    wxTimer* t = it->second.release();
    // The entry goes from the map at once, while the timer object, already stopped, lives until
    // the event loop runs the queued delete. A tick may therefore stop its own timer while Notify
    // is still on the stack.
    timers.erase(it);
    wxTheApp->CallAfter([t] { delete t; });
  }

 private:
  class Timer : public wxTimer {
   public:
    explicit Timer(std::function<void()> f) : tick(std::move(f)) {}
    void Notify() override {
      if (tick) tick();
    }
    std::function<void()> tick;
  };
  int32_t last = 0;
  std::map<int32_t, std::unique_ptr<Timer>> timers;
};

// Keeps the choice in the order of the entries, so a selected index can be used directly as an
// index into the same vector.
void fillChoice(wxChoice* box, const std::vector<vLinkTypeEntry>& entries) {
  box->Clear();
  for (const auto& e : entries) box->Append(vWxFromCp(e.name));
}

} // namespace

// The clock is static because the loaders keep a pointer to it beyond this call. Load dialogs are
// made with new and left alone after start: each destroys itself when its load finishes.
void vInstallDocumentServices(CMainFrame& frame) {
  static WxLoaderClock clock;
  vSetLoaderClock(&clock);
  vSetFileLoadStarter([](vDescriptorRenderer* renderer, vAttachElement* element) {
    wxWindow* parent = CMainFrame::instance();
    auto* dialog = new CLoadFileDlg(parent, renderer, element);
    dialog->start();
  });
  // Base view pages fetch their module pictures through the same loads.
  frame.basePictures = [](vView* view, vPictureElement* element) {
    return CPictureLoadDlg::startForView(view, element);
  };
}

// Runs the dialog modally and writes the chosen type back only after OK; on cancel the link stays
// as it was and false is returned.
bool vEditLinkProperties(wxWindow* parent, vLinkProperties& link) {
  CLinkPropertiesDlg dialog(parent, link.module, link.moduleText, link.documentText,
                            link.anchorText, link.linkType);
  if (dialog.ShowModal() != wxID_OK) return false;
  link.linkType = dialog.typeCode();
  return true;
}

// ------------------------------------------------------------ pane clicks

bool vPaneClicked(CDocPane& pane, vDescriptorRenderer* r, int32_t index, vElement* e) {
  // True means the click has been used up here, false leaves it to the caller. Attachments are
  // handled before the link dialog is considered, so clicking one opens or loads it even while a
  // link target is being picked.
  if (!r) return false;
  if (e && e->getType() == etAttach) {
    auto* a = static_cast<vAttachElement*>(e);
    // An inert attachment, or one whose load already has a window, takes the click without doing
    // anything, which keeps a second click from starting a second load.
    if (a->isInert() || a->hasLoaderWindow()) return true;
    // With a file path already known the file opens straight away; without one it has to be loaded
    // first.
    if (!a->getFilePath().isEmpty())
      a->openNow();
    else
      r->loadAttachment(a);
    return true;
  }
  CMakeLinkDlg* dialog = CMakeLinkDlg::current();
  CrutoWnd* w = pane.documentWindow();
  if (!dialog || !w) return false;
  // The nearest named anchor at or before the click.
  vString name;
  vElement* stop = e;
  // Walks back paragraph by paragraph until one yields a name, keeping the last anchor of each. In
  // the clicked paragraph anchors beyond the clicked element do not count: with anchors at offsets
  // 0, 10 and 40 and an element at 25, the one at 10 wins. Without an element the whole clicked
  // paragraph counts.
  for (int32_t j = index; j >= 0 && name.isEmpty(); --j) {
    vParagraph* p = r->paragraph(j);
    vString last;
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a)) {
      if (j == index && stop && p->charOffsetOf(a) > p->charOffsetOf(stop)) break;
      last = a->getName();
    }
    name = last;
  }
  // No named anchor from the click back to the first paragraph: the dialog keeps its target and
  // the click stays unused.
  if (name.isEmpty()) return false;
  dialog->pickTarget(w->anchorKey(name.c_str()));
  return true;
}

// ------------------------------------------------------------ the window's part

bool CChildTxtFrame::frameCommandEnabled(int32_t id) {
  CMainFrame* main = CMainFrame::instance();
  return main && main->commands().table().hasHandler(id);
}

void CChildTxtFrame::runFrameCommand(int32_t id) {
  if (CMainFrame* main = CMainFrame::instance()) main->commands().table().run(id);
}

// The dialog lives on the stack for the modal loop only; answers still outstanding when it closes
// are cancelled by its destructor.
void CChildTxtFrame::showModuleDialog(vInfoModule* module, int32_t docNo) {
  if (!module) return;
  CDocModuleDlg dialog(this, module, docNo);
  dialog.ShowModal();
}

// Returns false when the window has no navigator view. The view is refilled from the window's core
// and then fitted to the links pane. The tree takes the focus only when the window is really on
// screen, so a page hidden behind another does not draw the keyboard to itself.
bool CChildTxtFrame::showNavigator() {
  if (!navView) return false;
  navView->refreshFrom(*body);
  if (CDocPane* p = pane(vkDocLinks)) navView->SetSize(p->GetClientSize());
  if (IsShownOnScreen()) navView->tree()->SetFocus();
  return true;
}

void CChildTxtFrame::openMakeLink(const vString& title, const vString& selection) {
  // At most one is open: a later one replaces it.
  CMakeLinkDlg::closeCurrent();
  auto* dialog = new CMakeLinkDlg(this, body.get(), title, selection);
  dialog->Show();
}

// Leaves code untouched and returns false when the dialog is cancelled.
bool CChildTxtFrame::askLinkType(vInfoModule* module, int32_t& code) {
  CLinkTypeDlg dialog(this, module);
  if (dialog.ShowModal() != wxID_OK) return false;
  code = dialog.chosenCode();
  return true;
}

void CChildTxtFrame::closeMakeLink() {
  CMakeLinkDlg::closeCurrent();
}

// Fills the offer with the current descriptor in stored form plus the place in the text. The place
// comes from the entry's text descriptor, even if another pane is current; without a text renderer
// it keeps its default values. Nothing is offered in edit mode. After a false return the offer may
// be partly filled and must not be used.
bool CChildTxtFrame::textBookmark(vTextBookmarkOffer& offer) {
  vHistoryEntry* e = body ? body->currentEntry() : nullptr;
  vViewDescriptor* d = body ? body->currentDescriptor() : nullptr;
  if (!e || !d || body->isEditMode()) return false;
  vViewDescriptor* text = e->find(vkDocText);
  vDescriptorRenderer* r = text ? text->renderer() : nullptr;
  vTextBookmarkPlace place;
  if (r) r->bookmarkPosition(place);
  const vString name = vBookmarkName(vString(), e->info.name);
  std::unique_ptr<vViewDescriptor> kept = vBookmarkDescriptor(*d, place.startAnchor);
  vMemStream stored;
  if (!kept->put(&stored)) return false;
  offer.descriptor.resize(stored.getContentSize());
  // Writing left the stream at its end, so it is rewound before the bytes are read back into the
  // buffer sized above.
  stored.seek(0);
  if (!offer.descriptor.empty() &&
      stored.readBlock(offer.descriptor.data(), uint32_t(offer.descriptor.size())) !=
          offer.descriptor.size())
    return false;
  offer.startAnchor = place.startAnchor;
  offer.startDistance = place.startDistance;
  offer.endAnchor = place.endAnchor;
  offer.endDistance = place.endDistance;
  // A place without text of its own is offered under the document's name, which also serves as the
  // description.
  offer.text = place.text.isEmpty() ? name : place.text;
  offer.description = name;
  return true;
}

// Reports the one document shown, as both the whole set and the current one; the selected set is
// left as it came. An entry with document number 0 has nothing to report and gives false.
bool CChildTxtFrame::documents(vString& name, vDocSet& all, vDocSet& current, vDocSet& selected) {
  vHistoryEntry* e = body ? body->currentEntry() : nullptr;
  vViewDescriptor* d = body ? body->currentDescriptor() : nullptr;
  if (!e || !d || e->info.docNo == 0) return false;
  name = vBookmarkName(vString(), e->info.name);
  all.add(d->getModuleId(), int32_t(e->info.docNo));
  current.add(d->getModuleId(), int32_t(e->info.docNo));
  (void)selected;
  return true;
}

// ------------------------------------------------------------ 713

CDocModuleDlg::CDocModuleDlg(wxWindow* parent, vInfoModule* m, int32_t n)
    : wxDialog(parent, 713, u8("Документ модуля %s")), module(m), docNo(n) {
  SetName("dialog713");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* idRow = new wxBoxSizer(wxHORIZONTAL);
  idRow->Add(new wxStaticText(this, wxID_ANY, u8("Идентификатор:")), 0, wxALIGN_CENTER_VERTICAL);
  // The number is shown unsigned: a docNo of -1 appears as 4294967295.
  idLabel = new wxStaticText(this, 1221,
                             wxString::Format("%lu", static_cast<unsigned long>(uint32_t(n))));
  idLabel->SetName("identifier");
  idRow->Add(idLabel, 1, wxLEFT | wxALIGN_CENTER_VERTICAL, 8);
  auto* close = new wxButton(this, wxID_OK, u8("Закрыть"));
  close->SetDefault();
  idRow->Add(close, 0);
  top->Add(idRow, 0, wxEXPAND | wxALL, 8);
  top->Add(new wxStaticText(this, wxID_ANY, u8("Даты:")), 0, wxLEFT | wxRIGHT, 8);
  datesBox = new wxTextCtrl(this, 1347, "", wxDefaultPosition, wxSize(420, 170),
                            wxTE_MULTILINE | wxTE_READONLY);
  datesBox->SetName(u8("Даты"));
  top->Add(datesBox, 1, wxEXPAND | wxALL, 8);
  top->Add(new wxStaticText(this, wxID_ANY, u8("Авторы:")), 0, wxLEFT | wxRIGHT, 8);
  authorsBox = new wxTextCtrl(this, 1348, "", wxDefaultPosition, wxSize(420, 170),
                              wxTE_MULTILINE | wxTE_READONLY);
  authorsBox->SetName(u8("Авторы"));
  top->Add(authorsBox, 1, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  // There is no cancel button, so Escape is tied to the closing button; wx then treats it like a
  // press of that button.
  SetEscapeId(wxID_OK);
  // The caption is a format filled with the module's quoted name.
  SetTitle(wxString::Format(GetTitle(), vWxFromCp(module->getQuotedName())));
  auto* in = new vPrmList;
  in->add(new vPrm(int32_t(docNo)));
  // Asked for last, because the answers arrive in onNotify, which writes into the two text boxes
  // made above.
  module->request(RQ_GETCARDLOG, in, this, 0);
  CentreOnParent();
}

CDocModuleDlg::~CDocModuleDlg() {
  // Set before the cancelling, so that a notification arriving while the requests are being
  // withdrawn is dropped by onNotify instead of reaching a half-destroyed dialog.
  dying = true;
  cancelWindowRequests(this);
}

// Both texts arrive under the same code and are told apart by order alone: the first answer fills
// the dates, a later one the authors. A null value is not counted. An empty item is counted, so
// empty dates still leave the next answer to the authors.
void CDocModuleDlg::onNotify(uint32_t code, const void* value) {
  if (dying || code != RQ_GETCARDLOG || !value) return;
  const auto* item = static_cast<const vPrm*>(value);
  vString text;
  // The data comes with a size and need not end in a zero byte, so it is copied by size first.
  // Taking c_str() of the copy then ends the text at the first zero byte: the four bytes A, B, 0,
  // C give "AB".
  if (item->getData() && item->getSize() > 0)
    text.assign(
        std::string(static_cast<const char*>(item->getData()), size_t(item->getSize())).c_str());
  // The log's lines end with CR LF already; a bare LF shows as well.
  const wxString shown = vWxFromCp(text);
  if (received == 0)
    datesBox->SetValue(shown);
  else
    authorsBox->SetValue(shown);
  ++received;
}

// ------------------------------------------------------------ 599

CLinkTypeDlg::CLinkTypeDlg(wxWindow* parent, vInfoModule* module)
    : wxDialog(parent, 599, u8("Выберите тип ссылки")) {
  SetName("dialog599");
  // Kept for the life of the dialog, in the order of the list rows, since accept turns the
  // selected row into a code through it. A missing module is passed on as a null list of types.
  entries = vLinkTypeEntries(module ? module->getLinkTypes() : nullptr);
  auto* top = new wxBoxSizer(wxVERTICAL);
  box = new wxListBox(this, 1240, wxDefaultPosition, wxSize(240, 160));
  box->SetName(u8("Тип ссылки"));
  for (const auto& e : entries) box->Append(vWxFromCp(e.name));
  if (!entries.empty()) box->SetSelection(0);
  top->Add(box, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, wxID_CANCEL, u8("Отмена")));
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizerAndFit(top);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { accept(); }, wxID_OK);
  box->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { accept(); });
}

// Reached from OK and from a double click. The code is stored before the modal loop ends, because
// the caller reads it right after ShowModal.
void CLinkTypeDlg::accept() {
  const int at = box->GetSelection();
  if (at != wxNOT_FOUND) code = entries[size_t(at)].code;
  EndModal(wxID_OK);
}

// ------------------------------------------------------------ 759

namespace {
// The link dialog now open, or null. It does not own the dialog; the dialog's destructor clears it
// only if it still points to that dialog.
CMakeLinkDlg* openMakeLink = nullptr;
const char* kPlacementSection = "Interface759";
} // namespace

CMakeLinkDlg* CMakeLinkDlg::current() {
  return openMakeLink;
}

// The pointer is cleared before Destroy. A top-level window is deleted later, from the event loop,
// and by then a new dialog may already be registered; from here on the old one no longer counts as
// open.
void CMakeLinkDlg::closeCurrent() {
  CMakeLinkDlg* open = openMakeLink;
  if (!open) return;
  openMakeLink = nullptr;
  open->Hide();
  open->Destroy();
}

CMakeLinkDlg::CMakeLinkDlg(wxWindow* parent, CrutoWnd* o, const vString& title,
                           const vString& selection)
    : wxDialog(parent, 759, u8("Гипертекстовая ссылка"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT),
      owner(o) {
  SetName("dialog759");
  openMakeLink = this;
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* from = new wxStaticBoxSizer(wxVERTICAL, this, u8("Откуда"));
  auto* line1 = new wxStaticText(from->GetStaticBox(), 1399, vWxFromCp(title));
  auto* line2 = new wxStaticText(from->GetStaticBox(), 1400, vWxFromCp(selection));
  line1->SetName("from1");
  line2->SetName("from2");
  from->Add(line1, 0, wxALL, 4);
  from->Add(line2, 0, wxALL, 4);
  top->Add(from, 0, wxEXPAND | wxALL, 8);
  auto* to = new wxStaticBoxSizer(wxVERTICAL, this, u8("Куда"));
  modules = new wxChoice(to->GetStaticBox(), 1293);
  modules->SetName(u8("Модуль"));
  vInfoModuleList& list = vActiveModules();
  vInfoModule* chosen = list.getCurrent();
  // Row i of the choice and moduleIds[i] belong to the same module. Both are filled in this one
  // loop and must stay in step, as the handlers look modules up by the selected row.
  for (int32_t i = 0; i < list.getCount(); ++i) {
    vInfoModule* m = list.module(i);
    modules->Append(vWxFromCp(m->getName()));
    moduleIds.push_back(int32_t(m->getId()));
    if (m == chosen) modules->SetSelection(i);
  }
  to->Add(modules, 0, wxEXPAND | wxALL, 4);
  auto* docRow = new wxBoxSizer(wxHORIZONTAL);
  document = new wxTextCtrl(to->GetStaticBox(), 1396, "", wxDefaultPosition, wxSize(220, -1));
  document->SetName(u8("Документ"));
  docRow->Add(document, 1, wxRIGHT, 4);
  auto* find = new wxButton(to->GetStaticBox(), 1397, "...", wxDefaultPosition, wxDefaultSize,
                            wxBU_EXACTFIT);
  find->SetName(u8("Найти документ"));
  docRow->Add(find, 0);
  to->Add(docRow, 0, wxEXPAND | wxALL, 4);
  types = new wxChoice(to->GetStaticBox(), 1241);
  types->SetName(u8("Тип ссылки"));
  to->Add(types, 0, wxEXPAND | wxALL, 4);
  top->Add(to, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, wxID_CANCEL, u8("Отмена")));
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizerAndFit(top);
  // Called by hand because SetSelection sends no choice event; the binding below covers only
  // changes made by the user.
  fillTypes();
  modules->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { fillTypes(); });
  find->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const int at = modules->GetSelection();
    if (at == wxNOT_FOUND) return;
    // The module is made current before the search window opens, and the request names the same
    // module.
    vActiveModules().setCurrentById(moduleIds[size_t(at)]);
    if (CMainFrame* main = CMainFrame::instance()) {
      vOpenRequest request;
      request.kind = wkSearch;
      request.moduleId = uint16_t(moduleIds[size_t(at)]);
      main->kinds().open(request);
    }
  });
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { accept(); }, wxID_OK);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        savePlacement();
        close();
      },
      wxID_CANCEL);
  // Takes over from wx's default, which would merely hide a modeless dialog and leave it
  // registered as the open one. The position is saved first, while the window still exists.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    savePlacement();
    close();
  });
  // Comes after the sizer has set the size, since the placement is worked out from the dialog's
  // width.
  place();
}

// Usually the dialog is the registered one and must be unregistered along with its destruction.
// One that has already been replaced only destroys itself, leaving the newer dialog registered.
void CMakeLinkDlg::close() {
  if (openMakeLink == this)
    closeCurrent();
  else
    Destroy();
}

CMakeLinkDlg::~CMakeLinkDlg() {
  if (openMakeLink == this) openMakeLink = nullptr;
}

// Looks the module up again by id at each call, so a module that is no longer active yields null
// instead of a stale pointer. The type selection goes back to the first entry.
void CMakeLinkDlg::fillTypes() {
  const int at = modules->GetSelection();
  vInfoModule* m = at == wxNOT_FOUND ? nullptr : vActiveModules().findById(moduleIds[size_t(at)]);
  entries = vLinkTypeEntries(m ? m->getLinkTypes() : nullptr);
  fillChoice(types, entries);
  if (!entries.empty()) types->SetSelection(0);
}

// Puts the link into the document box and switches to the module it names. With module 5 selected,
// a link into module 5 keeps the type the user picked, while one into module 7 selects that row
// and refills the types. An id of 0, or one not in the list, leaves the module as it is.
void CMakeLinkDlg::pickTarget(const vString& link) {
  document->SetValue(vWxFromCp(link));
  vLink parsed(link.c_str(), 0);
  const int32_t id = parsed.moduleId();
  const int at = modules->GetSelection();
  if (id != 0 && (at == wxNOT_FOUND || moduleIds[size_t(at)] != id)) {
    for (size_t i = 0; i < moduleIds.size(); ++i)
      if (moduleIds[i] == id) {
        modules->SetSelection(int(i));
        fillTypes();
      }
  }
}

// Sends the typed or picked target with the chosen type to vOfferLinkEverywhere. With an empty
// target nothing is offered and the result is false, though the position and the code have been
// stored by then.
bool CMakeLinkDlg::accept() {
  savePlacement();
  const int at = types->GetSelection();
  if (at != wxNOT_FOUND && size_t(at) < entries.size()) code = entries[size_t(at)].code;
  const wxString text = document->GetValue();
  if (text.empty()) return false;
  vOfferLinkEverywhere(vOfferedLinkKey(vWxToCp(text).c_str()), code);
  (void)owner;
  return true;
}

void CMakeLinkDlg::savePlacement() {
  CMainFrame* main = CMainFrame::instance();
  if (!main) return;
  const wxPoint at = GetPosition();
  main->profileFile().setInt(kPlacementSection, "WindowLeft", at.x);
  // The top edge is kept under the key of the right one.
  main->profileFile().setInt(kPlacementSection, "WindowRight", at.y);
}

// Without a main frame or stored values both coordinates stay -1, which stands for no stored
// place. The same goes for a point off every display: a left of 5000 on a single screen 1920 wide
// resets both.
void CMakeLinkDlg::place() {
  int32_t left = -1, top = -1;
  if (CMainFrame* main = CMainFrame::instance()) {
    left = main->profileFile().getInt(kPlacementSection, "WindowLeft", -1);
    top = main->profileFile().getInt(kPlacementSection, "WindowRight", -1);
  }
  // A place on no display goes to the top right corner of the first one.
  if (left >= 0 && top >= 0 && wxDisplay::GetFromPoint(wxPoint(left, top)) == wxNOT_FOUND)
    left = top = -1;
  // The u suffix selects the constructor taking a display index; a plain 0 could also be read as a
  // null window pointer.
  const wxRect area = wxDisplay(0u).GetClientArea();
  int32_t x = 0, y = 0;
  // GetRight and GetBottom are the last pixels inside the area, so 1 is added to pass its edges:
  // an area from 0 to 1919 gives 1920.
  vMakeLinkPlacement(left, top, GetSize().GetWidth(), area.GetRight() + 1, area.GetBottom() + 1, x,
                     y);
  // Without a stored place the dialog starts at the top of the client area, below any panel along
  // the screen's upper edge.
  if (left < 0 || top < 0) y = area.GetTop();
  Move(x, y);
}

// ------------------------------------------------------------ 541

CLinkPropertiesDlg::CLinkPropertiesDlg(wxWindow* parent, vInfoModule* module,
                                       const vString& moduleText, const vString& documentText,
                                       const vString& markerText, int32_t typeCode)
    : wxDialog(parent, 541, u8("Гипертекстовая ссылка")), code(typeCode) {
  SetName("dialog541");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 4, 8);
  auto row = [&](const char* label, int id, const vString& value) {
    grid->Add(new wxStaticText(this, wxID_ANY, u8(label)));
    auto* t = new wxStaticText(this, id, vWxFromCp(value));
    t->SetName(u8(label));
    grid->Add(t);
  };
  row("Модуль :", 1220, moduleText);
  row("Документ :", 1221, documentText);
  row("Маркер :", 1222, markerText);
  top->Add(grid, 0, wxALL, 8);
  types = new wxChoice(this, 1241);
  types->SetName(u8("Тип ссылки"));
  top->Add(types, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  // Without a module the list stays empty, the choice is disabled and the code passed in is kept.
  // A code matching no entry leaves the choice unselected, and OK then keeps it as well.
  if (module) {
    entries = vLinkTypeEntries(module->getLinkTypes());
    fillChoice(types, entries);
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].code == typeCode) types->SetSelection(int(i));
  }
  types->Enable(!entries.empty());
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, wxID_CANCEL, u8("Отмена")));
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizerAndFit(top);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        const int at = types->GetSelection();
        if (!entries.empty() && at != wxNOT_FOUND) code = entries[size_t(at)].code;
        EndModal(wxID_OK);
      },
      wxID_OK);
}

// ------------------------------------------------------------ 1415

CLoadFileDlg::CLoadFileDlg(wxWindow* parent, vDescriptorRenderer* renderer, vAttachElement* element)
    : wxDialog(parent, 1415, "", wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED) {
  SetName("dialog1415");
  auto* top = new wxBoxSizer(wxVERTICAL);
  text = new wxStaticText(this, 1416, "", wxDefaultPosition, wxSize(320, -1),
                          wxALIGN_CENTRE_HORIZONTAL);
  text->SetName("loadtext");
  top->Add(text, 0, wxEXPAND | wxALL, 8);
  gauge = new wxGauge(this, 1417, 100, wxDefaultPosition, wxSize(320, 14));
  gauge->SetName("progress");
  top->Add(gauge, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  stop = new wxButton(this, wxID_CANCEL, u8("Прервать"));
  top->Add(stop, 0, wxALIGN_CENTRE | wxALL, 8);
  SetSizerAndFit(top);
  loader = std::make_unique<vFileLoad>(renderer, element, this);
  // The loader calls this from its own code and belongs to the dialog, so destroying the dialog is
  // put off until that call has returned.
  loader->onFinished = [this] {
    Hide();
    CallAfter([this] { Destroy(); });
  };
  // The button and the close box only ask the loader to cancel. The window itself goes when the
  // loader reports that it has finished, so there is one way out for success and for cancelling.
  stop->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { loader->cancel(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { loader->cancel(); });
}

CLoadFileDlg::~CLoadFileDlg() {
  // The loader was given this dialog as its display, so it goes first, while the controls it
  // writes to still exist.
  loader.reset();
}

// The window is on screen before the load starts, so that questions and messages from the loader
// appear over a visible dialog.
void CLoadFileDlg::start() {
  CentreOnParent();
  Show();
  loader->start();
}

void CLoadFileDlg::setText(const vString& t) {
  text->SetLabel(vWxFromCp(t));
}

void CLoadFileDlg::setProgress(int32_t percent) {
  // The gauge runs from 0 to 100 and values outside are clamped: 130 shows as 100, -5 as 0.
  gauge->SetValue(std::max(0, std::min(100, int(percent))));
}

void CLoadFileDlg::enableCancel(bool on) {
  stop->Enable(on);
}

bool CLoadFileDlg::ask(const vString& t) {
  // Any answer other than Yes counts as a refusal.
  return vAskWindowBox(this, t.c_str(), vMbYesNo | 0x20) == vIdYes;
}

void CLoadFileDlg::inform(const vString& t) {
  vAskWindowBox(this, t.c_str(), vMbIconInformation);
}

// ------------------------------------------------------------ check lists

vCheckListBase::vCheckListBase(wxWindow* parent, int itemHeight)
    : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxSize(240, 160), wxBORDER_SUNKEN),
      height(itemHeight) {
  Bind(wxEVT_LEFT_DOWN, &vCheckListBase::onClick, this);
  Bind(wxEVT_KEY_DOWN, &vCheckListBase::onKey, this);
}

// New rows are unchecked and enabled. The item count must follow the vector at once, because
// wxVListBox holds no items itself and asks for each row by index when painting.
int vCheckListBase::addItem(const wxString& text, intptr_t data) {
  rows.push_back({text, data, false, true});
  SetItemCount(rows.size());
  Refresh();
  return int(rows.size()) - 1;
}

// Changes the state and repaints without an event, so code can set checks without waking the
// handlers. The index must be valid; it is not tested.
void vCheckListBase::check(int i, bool on) {
  rows[size_t(i)].checked = on;
  RefreshRow(size_t(i));
}

void vCheckListBase::enableItem(int i, bool on) {
  rows[size_t(i)].enabled = on;
  RefreshRow(size_t(i));
}

int vCheckListBase::checkWidth() const {
  return wxRendererNative::Get().GetCheckBoxSize(const_cast<vCheckListBase*>(this)).GetWidth();
}

void vCheckListBase::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
  const bool selected = IsSelected(n);
  dc.SetBrush(wxBrush(
      wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(rect);
}

void vCheckListBase::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  const Row& row = rows[n];
  const wxSize box = wxRendererNative::Get().GetCheckBoxSize(const_cast<vCheckListBase*>(this));
  // Centres the box in the row: a 14 pixel box in an 18 pixel row starts 2 pixels down.
  const wxRect boxRect(rect.x + 2, rect.y + (rect.height - box.GetHeight()) / 2, box.GetWidth(),
                       box.GetHeight());
  int flags = row.checked ? int(wxCONTROL_CHECKED) : 0;
  if (!row.enabled) flags |= wxCONTROL_DISABLED;
  wxRendererNative::Get().DrawCheckBox(const_cast<vCheckListBase*>(this), dc, boxRect, flags);
  wxRect rest(rect);
  // The part left for drawItem starts 4 pixels past the box's width. onClick uses the same limit,
  // so the two must change together.
  rest.x += box.GetWidth() + 4;
  rest.width -= box.GetWidth() + 4;
  drawItem(dc, rest, n);
  if (IsCurrent(n) && HasFocus())
    wxRendererNative::Get().DrawFocusRect(const_cast<vCheckListBase*>(this), dc, rest);
}

// The new state is stored before the event is sent, so handlers that ask the list see the row as
// it now is. Only user actions come this way.
void vCheckListBase::toggle(int i) {
  check(i, !rows[size_t(i)].checked);
  wxCommandEvent changed(wxEVT_CHECKLISTBOX, GetId());
  changed.SetEventObject(this);
  changed.SetInt(i);
  GetEventHandler()->ProcessEvent(changed);
}

void vCheckListBase::onClick(wxMouseEvent& event) {
  const int n = VirtualHitTest(event.GetPosition().y);
  // Skipped in every case so that wxVListBox still handles the click itself; a click outside the
  // check box, or on a disabled row, thus selects as usual and toggles nothing.
  event.Skip();
  if (n == wxNOT_FOUND || event.GetPosition().x >= checkWidth() + 4 || !rows[size_t(n)].enabled)
    return;
  // The item is selected first (the dialogs act on the selected item).
  if (GetSelection() != n) {
    // SetSelection sends no event of its own, so one is sent by hand before the toggle.
    SetSelection(n);
    wxCommandEvent selected(wxEVT_LISTBOX, GetId());
    selected.SetEventObject(this);
    selected.SetInt(n);
    GetEventHandler()->ProcessEvent(selected);
  }
  toggle(n);
}

void vCheckListBase::onKey(wxKeyEvent& event) {
  const int n = GetSelection();
  // Space is used up only when it toggles something; on a disabled row or without a selection it
  // goes on to the list like other keys.
  if (event.GetKeyCode() == WXK_SPACE && n != wxNOT_FOUND && rows[size_t(n)].enabled) {
    toggle(n);
    return;
  }
  event.Skip();
}

CCheckListBoxEx::CCheckListBoxEx(wxWindow* parent) : vCheckListBase(parent, 18) {
  SetName("modulechecks");
}

int CCheckListBoxEx::addModule(const wxString& text, int32_t moduleId) {
  // Keeps the rows in ascending order of module id, an equal id going after those present: adding
  // 3 to 1, 3, 5 returns index 2. Rows behind it move down, so indexes returned earlier may no
  // longer fit.
  size_t at = 0;
  while (at < rows.size() && rows[at].data <= moduleId) ++at;
  rows.insert(rows.begin() + long(at), Row{text, moduleId, false, true});
  SetItemCount(rows.size());
  Refresh();
  return int(at);
}

void CCheckListBoxEx::drawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  const Row& row = rows[n];
  const bool selected = IsSelected(n);
  const bool current = int32_t(row.data) == currentModule;
  wxColour ink =
      wxSystemSettings::GetColour(current ? wxSYS_COLOUR_ACTIVECAPTION : wxSYS_COLOUR_WINDOWTEXT);
  // A theme whose caption colour is pale (GTK's grey) would hide the
  // central module's name on the list's white: a dark blue then.
  auto lightness = [](const wxColour& c) {
    return (0.299 * c.Red() + 0.587 * c.Green() + 0.114 * c.Blue()) / 255.0;
  };
  // A caption grey of (200, 200, 200) has lightness 0.78 against 1.0 for white; the difference of
  // 0.22 is under 0.5, so dark blue, at about 0.06, replaces it.
  if (current &&
      std::abs(lightness(ink) - lightness(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW))) < 0.5)
    ink = wxColour(0, 0, 128);
  // The order of these tests sets the priority: selection overrides the current module's colour,
  // and a disabled row is grey whatever else holds.
  if (selected) ink = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
  if (!row.enabled) ink = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  // The module's picture, or the program's (580) when the module is not
  // active.
  vInfoModule* m = vActiveModules().findById(int32_t(row.data));
  const wxBitmap icon = m ? vWxModuleBitmap(m->getIcon()) : vWxProgramIconBitmap();
  if (icon.IsOk()) dc.DrawBitmap(icon, rect.x + 2, rect.y + (rect.height - 16) / 2, true);
  if (n < rows.size()) {
    // The central module's name also stands out in bold.
    wxFont font = GetFont();
    if (current) font.MakeBold();
    dc.SetFont(font);
    dc.SetTextForeground(ink);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxSize extent = dc.GetTextExtent(row.text);
    dc.DrawText(row.text, rect.x + 20, rect.y + (rect.height - extent.GetHeight()) / 2);
  }
}

CColorCheckList::CColorCheckList(wxWindow* parent) : vCheckListBase(parent, 18) {
  SetName("colourchecks");
}

int32_t CColorCheckList::itemColor(int i) const {
  // The row's data is the address of an entry that the list does not own, so the entry must
  // outlive the row. A null address gives colour 0, which is black.
  const auto* entry = reinterpret_cast<const keyValueEntry*>(rows[size_t(i)].data);
  return entry ? entry->value : 0;
}

int CColorCheckList::measureItemWidth(int i) const {
  wxClientDC dc(const_cast<CColorCheckList*>(this));
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  // Leaves room for check box, swatch and gaps. With a 16 pixel box and text 100 wide it gives
  // 168, while drawItem starts the text at 55 and ends it at 155.
  return 4 * checkWidth() + 4 + dc.GetTextExtent(rows[size_t(i)].text).GetWidth();
}

void CColorCheckList::drawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  const Row& row = rows[n];
  const bool selected = IsSelected(n);
  // A link type that cannot be chosen is greyed, its text as its swatch.
  wxColour ink =
      wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_WINDOWTEXT);
  if (!row.enabled) ink = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  const int check = checkWidth();
  // The swatch first, then the text to its right.
  const int32_t c = itemColor(int(n));
  // Red sits in the lowest byte, then green, then blue: 0xFF8000 gives red 0, green 128, blue 255.
  const wxColour colour = row.enabled
                              ? wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)
                              : wxSystemSettings::GetColour(wxSYS_COLOUR_INACTIVECAPTIONTEXT);
  // The swatch is about two check boxes wide, and never narrower than 4 pixels even if the theme
  // reports a tiny box.
  wxRect swatch(rect.x + 2, rect.y + 2, std::max(4, 2 * check - 4), rect.height - 4);
  dc.SetBrush(wxBrush(colour));
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawRectangle(swatch);
  dc.SetTextForeground(ink);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawText(row.text, swatch.GetRight() + 6, rect.y + 2);
}
