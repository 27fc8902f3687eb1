/*
 * Asks where an export goes and carries it out in a modeless progress window. The two functions at
 * the end obtain a vExportChoice, open the output, show a CExptDlg and start it on one document
 * window or on a list. One document passes from beginDocument through the card's answer in
 * onNotify to stepText and finish, while a list goes to vExportRun as a whole. A finished run
 * reports to ended(), which arranges the hand-over and destroys the window. The program's
 * vExportLayout is shared: the file dialog stores its folder there, whereas CExptDlg works on a
 * copy.
 */
#include "docwindows/vwxexport.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "connect/vinfomodule.h"
#include "docwindows/vloaders.h"
#include "shell/vwindowkinds.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vdocprint.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vhistory.h"
#include "docwindows/vviewdescriptor.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "connect/vconnglobals.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxmainframe.h"
#include "storage/vscard.h"
#include "storage/vscardsections.h"
#include "storage/vsscheme.h"
#include "view/vwxdraw.h"
#include "view/vwxlaunch.h"
#include "view/vwxtext.h"

namespace {

// The number by which stepText looks up a field in template 0; that field's name becomes the bold
// line above the text.
constexpr int32_t kBodyField = 5;

// Decodes explicitly as UTF-8, so the Russian captions do not depend on the locale's encoding.
wxString u(const char* utf8) {
  return wxString::FromUTF8(utf8);
}

} // namespace

// Returns a reference, so what callers write lands in the main frame's settings. Without a main
// frame the writes go to one static layout that lasts until the program ends.
vExportLayout& vExportProgramLayout() {
  static vExportLayout fallback;
  if (CMainFrame* main = CMainFrame::instance()) return main->settings().exportLayout;
  return fallback;
}

// ------------------------------------------------------------ the question

CExportConfirmDlg::CExportConfirmDlg(wxWindow* parent, const wxString& fileName, bool canAppend)
    : wxDialog(parent, wxID_ANY, u("Подтвердите")) {
  SetName("exportconfirm");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, wxString::Format(u("Файл %s существует."), fileName)),
           0, wxALL, 12);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* replace = new wxButton(this, wxID_OK, u("Заменить"));
  append = new wxButton(this, idAppend, u("Дописать"));
  auto* cancel = new wxButton(this, wxID_CANCEL, u("Отмена"));
  append->Enable(canAppend);
  row->Add(replace, 0, wxALL, 4);
  row->Add(append, 0, wxALL, 4);
  row->Add(cancel, 0, wxALL, 4);
  top->Add(row, 0, wxALIGN_CENTRE | wxBOTTOM, 8);
  // Enter keeps the file: the default and the focus are on "Отмена".
  cancel->SetDefault();
  cancel->SetFocus();
  // wxDialog closes itself for wxID_OK and wxID_CANCEL, but idAppend is an id of our own and needs
  // a handler to end the modal loop.
  append->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(idAppend); });
  SetSizerAndFit(top);
  CentreOnParent();
}

// Loops until a path is settled: cancelling the question about an existing file brings the file
// dialog back with the folder and name just chosen, while cancelling the file dialog itself
// returns false. The choice may be partly filled in by then, so callers use it only after true.
bool CExportFileDialog(wxWindow* parent, const vString& name, vExportChoice& choice) {
  vExportLayout& layout = vExportProgramLayout();
  wxString folder = vWxFromCp(layout.exportFolder);
  wxString file = vWxFromCp(name);
  for (;;) {
    // wxFD_OVERWRITE_PROMPT is left out because the toolkit's own question could not offer
    // appending; CExportConfirmDlg asks instead.
    wxFileDialog dialog(parent, u("Экспорт"), folder, file, wxString::FromUTF8(vExportWildcard()),
                        wxFD_SAVE);
    dialog.SetName("exportfile");
    // Formats count from 1 and the dialog's filters from 0: format 3 selects index 2 and is read
    // back as 2 + 1. The max keeps a stored 0 from becoming index -1.
    dialog.SetFilterIndex(std::max(0, vLastExportFilter() - 1));
    if (dialog.ShowModal() != wxID_OK) return false;
    choice.format = dialog.GetFilterIndex() + 1;
    // The extension is settled before the existence test, so the question concerns the very file
    // that will be written.
    choice.path = vExportPathWithExtension(std::string(dialog.GetPath().utf8_str()), choice.format);
    vLastExportFilter() = choice.format;
    const wxFileName chosen(wxString::FromUTF8(choice.path));
    folder = chosen.GetPath();
    file = chosen.GetFullName();
    // Stored before the question is asked, so the folder is remembered even if the user then
    // cancels.
    layout.exportFolder = vWxToCp(folder);
    choice.append = false;
    if (!wxFileName::FileExists(chosen.GetFullPath())) return true;
    CExportConfirmDlg confirm(parent, chosen.GetFullPath(), vExportMayAppend(choice.format));
    const int answer = confirm.ShowModal();
    if (answer == wxID_CANCEL) continue;
    // "Заменить" writes a new file that takes the old one's place only
    // when it is whole; the old file is not deleted first.
    choice.append = answer == CExportConfirmDlg::idAppend;
    return true;
  }
}

// ------------------------------------------------------------ the export window

bool vOpenExportedFile(const std::string& path) {
  // Paths travel through the export as UTF-8, while the launcher is given code page 1251.
  return vWxLaunchFile(vToCp1251(path).c_str());
}

// Goes through the frame's window kinds, so the table opens the way a stored document does.
// Without a main frame there is nowhere to open it and the result is false.
bool vOpenGroupedTable(const std::string& path) {
  CMainFrame* main = CMainFrame::instance();
  if (!main) return false;
  vOpenRequest request;
  request.kind = wkStoredDocument;
  request.path = path;
  return main->kinds().open(request);
}

// The layout is copied at construction, so settings changed during a running export do not alter
// this window's copy. vExportFixContent may adjust that copy, and of its fields only exportText is
// written back to the program's settings.
CExptDlg::CExptDlg(wxWindow* parent, vExportHandOver given, vMessageBox givenBox)
    : wxDialog(parent, wxID_ANY, u("Экспорт документов"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION),
      box(std::move(givenBox)),
      layout(vExportProgramLayout()),
      handOver(std::move(given)) {
  SetName("exportdialog");
  vExportFixContent(layout);
  vExportProgramLayout().exportText = layout.exportText;
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // The running export's animation, playing until the window goes.
  auto* animation = new wxActivityIndicator(this, 1052);
  animation->SetName("exportanimation");
  animation->Start();
  row->Add(animation, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 8);
  gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(240, -1));
  gauge->SetName("exportprogress");
  percentText = new wxStaticText(this, wxID_ANY, "0%", wxDefaultPosition, wxSize(48, -1));
  percentText->SetName("exportpercent");
  row->Add(gauge, 1, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 8);
  row->Add(percentText, 0, wxALIGN_CENTRE_VERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 12);
  abortButton = new wxButton(this, wxID_CANCEL, u("Прервать"));
  top->Add(abortButton, 0, wxALIGN_CENTRE | wxBOTTOM, 10);
  abortButton->Bind(wxEVT_BUTTON, &CExptDlg::onAbort, this);
  Bind(wxEVT_CLOSE_WINDOW, &CExptDlg::onClose, this);
  SetSizerAndFit(top);
  CentreOnParent();
  run = std::make_unique<vExportRun>(layout, static_cast<vExportRun::Port&>(*this),
                                     vGetLoaderClock());
  // The memory DC needs a bitmap selected to measure text, and a tiny one is enough as it is not
  // shown. The run gets a plain pointer to the measure, which therefore has to outlive the run.
  measureDc = std::make_unique<wxMemoryDC>(measureBitmap);
  measure = std::make_unique<vWxDraw>(*measureDc);
  run->setMeasure(measure.get());
  // percent starts at -1, so this first 0 differs from it and reaches the bar and the label.
  setProgress(0);
}

// The order matters: gone is set first so that post() drops any step arriving from here on, then
// open requests are cancelled. The run is released while the window, which is its port, and the
// measure it points to still exist.
CExptDlg::~CExptDlg() {
  gone = true;
  cancelWindowRequests(this);
  run.reset();
}

bool CExptDlg::openOutput(const vExportChoice& choice) {
  // Kept for ended(), which chooses between the two hand-over functions by it.
  format = choice.format;
  if (choice.format == exportGrouping) SetTitle(u("Группировка документов"));
  return run->openOutput(choice.path, choice.format, choice.append, choice.title);
}

void CExptDlg::setProgress(int32_t value) {
  int32_t p = value;
  // For example 100 stays 100, but 200 shows as 0 and 250 as 50. A value equal to the one shown
  // returns early and leaves the controls untouched.
  if (p != 100) p %= 100;
  if (p == percent) return;
  percent = p;
  gauge->SetValue(p);
  percentText->SetLabel(wxString::Format("%d%c", int(p), '%'));
}

void CExptDlg::message(const vString& text, uint32_t flags) {
  vAskWindowBox(box, this, text.c_str(), flags);
}

// Steps run from the event loop rather than inside the caller, so the window can repaint and take
// an abort between them.
void CExptDlg::post(std::function<void()> step) {
  if (gone) return;
  CallAfter(std::move(step));
}

void CExptDlg::start(std::vector<vExportDocument> documents, vInfoModule* m) {
  module = m;
  run->start(std::move(documents), m);
}

// Starts one document in one of three ways. A stored document (docNo not 0) has its card
// requested, and onNotify continues when the answer is complete. An edited one has its card taken
// from memory. If no card is wanted or available, or the request is not accepted, the text follows
// at once.
void CExptDlg::beginDocument(CChildTxtFrame& window) {
  source = &window;
  CrutoWnd& core = window.core();
  vHistoryEntry* entry = core.currentEntry();
  vViewDescriptor* d = core.currentDescriptor();
  module = d ? d->getModule() : nullptr;
  vExportParagraphs& collected = run->paragraphs();
  collected.beginDocument(0);
  if (entry && entry->info.docNo != 0 && layout.exportCard && module) {
    auto* list = new vPrmList;
    list->add(new vPrm(int32_t(entry->info.docNo)));
    cardRequest = std::make_unique<vDocTextDescriptor>(module, uint8_t(vkDocCard), list);
    if (cardRequest->requestWithParams(this, 1)) return;
    cardRequest.reset();
  } else if (entry && entry->card && layout.exportCard) {
    // An edited document: its card is here.
    vMemStream bytes(4096, 4096);
    if (entry->card->writeSections(&bytes)) {
      // Writing left the position at the end; the sections are read from the start.
      bytes.seek(0);
      std::unique_ptr<vsCardSections> sections(vsCardSections::create(&bytes));
      vsScheme* scheme = module ? module->getFullScheme() : nullptr;
      vsTemplate* form = entry->card->getTemplate();
      // The card's own template goes first and the scheme's template 0 stands in for it; form
      // stays null when there is no scheme either.
      if (!form && scheme) form = scheme->getTemplate(0);
      collected.addCard(*sections, form, true);
    }
  }
  stepText();
}

// Takes the card's answer piece by piece: a non-null value is an item, and null marks the end and
// leads on to the text. cardRequest is null once the answer is complete, the export aborted or
// finish() called, so later notifications are ignored.
void CExptDlg::onNotify(uint32_t code, const void* value) {
  if (!cardRequest || finishing) return;
  const auto* item = static_cast<const vPrm*>(value);
  if (item) {
    if (item->getType() == vPrm::typeText || item->getType() == vPrm::typeBinary) {
      const char* text = static_cast<const char*>(item->getData());
      uint32_t length = uint32_t(item->getSize());
      // A text counts up to its terminating zero; binary data may contain zeros and keeps the
      // item's full size.
      if (item->getType() == vPrm::typeText && text) length = uint32_t(std::strlen(text));
      if (text) {
        vMemStream bytes(length + 1, 1024);
        bytes.writeBlock(text, length);
        bytes.seek(0);
        std::unique_ptr<vsCardSections> sections(vsCardSections::create(&bytes));
        vsScheme* scheme = module ? module->getFullScheme() : nullptr;
        // The card names its template by number. A missing entry gives 0, and a number the scheme
        // does not know falls back to template 0 as well.
        const int32_t number = sections->getInt("Template", "ID", 0);
        vsTemplate* form = scheme ? scheme->getTemplate(number) : nullptr;
        if (!form && scheme) form = scheme->getTemplate(0);
        run->paragraphs().addCard(*sections, form, true);
      }
    }
    return;
  }
  // The card's answer is complete: the text follows (after this call).
  cardRequest.reset();
  CallAfter([this] { stepText(); });
}

void CExptDlg::onRequestFailed(uint32_t, uint32_t) {}

// Second half of a single document's export. It may have been queued by onNotify, so it checks
// again whether the export has meanwhile finished or been aborted.
void CExptDlg::stepText() {
  if (finishing) return;
  setProgress(50);
  if (run->isAborted() || !source) {
    run->abort();
    return;
  }
  CrutoWnd& core = source->core();
  vHistoryEntry* entry = core.currentEntry();
  vsScheme* scheme = module ? module->getFullScheme() : nullptr;
  vsTemplate* form = scheme ? scheme->getTemplate(0) : nullptr;
  vsField* body = form ? form->findField(kBodyField) : nullptr;
  vExportParagraphs& collected = run->paragraphs();
  // Text is written when template 0 has the body field or when there is no scheme to consult. The
  // heading is added only together with a card, where it sets the text apart from the card's
  // fields.
  if (layout.exportText && (body || !scheme)) {
    if (layout.exportCard && body) collected.addBoldLine(body->getName());
    // The shown text: the linked lines' descriptor first, else the text's.
    vDescriptorRenderer* r = nullptr;
    if (entry)
      for (int32_t kind : {12, int32_t(vkDocText)})
        if (vViewDescriptor* t = entry->find(kind); t && t->renderer() && !r) r = t->renderer();
    // The second argument limits the copy to the selection when some paragraph is selected;
    // otherwise the whole text is taken.
    if (r) collected.copyTextParagraphs(r->paragraphs(), vHasSelectedParagraph(r->paragraphs()));
  }
  finish();
}

void CExptDlg::writeParagraphs(const vElementList& paragraphs) {
  run->paragraphs().addEmpty();
  run->paragraphs().copyTextParagraphs(paragraphs, false);
  finish();
}

// Works once: finishing is set before the run writes, so a repeated call or a late answer cannot
// add to paragraphs already being written.
void CExptDlg::finish() {
  if (finishing) return;
  finishing = true;
  cancelWindowRequests(this);
  cardRequest.reset();
  // The pictures of the text are fetched first; the run ends in ended().
  run->writeCollected();
}

void CExptDlg::ended(bool ok, const std::string& path) {
  // Set here too, because a list export arrives without having passed through finish().
  finishing = true;
  cardRequest.reset();
  setProgress(100);
  // Hand the file over after this window has gone.
  if (ok && format == exportGrouping) {
    // Queued on the application and not on this window, whose pending calls would be dropped with
    // it. The lambda holds its own copies of the function and the path for the same reason.
    wxTheApp->CallAfter([open = handOver.grouping, path] {
      if (open) open(path);
    });
  } else if (ok) {
    // With runEditor set the file is opened without a question; otherwise the user has to answer
    // yes first.
    const bool ask = !layout.runEditor;
    wxTheApp->CallAfter([open = handOver.file, path, ask, box = box] {
      if (ask) {
        vString text;
        text.format(vToCp1251("Запустить внешнее приложение на файл \"%s\"?").c_str(),
                    vToCp1251(path).c_str());
        if (vAskBox(box, text.c_str(), vMbYesNo | vMbIconQuestion) != vIdYes) return;
      }
      if (open) open(path);
    });
  }
  // Destroy deletes a top-level window later, from the event loop, so until then gone makes post()
  // discard further steps.
  gone = true;
  Destroy();
}

void CExptDlg::onAbort(wxCommandEvent&) {
  // A second press is ruled out. The event is not skipped, so wxDialog's own cancel handling does
  // not close the window; it stays until ended().
  abortButton->Disable();
  cancelWindowRequests(this);
  cardRequest.reset();
  // The export ends at its next step without a file.
  run->abort();
}

// Treats closing as an abort. The window is not destroyed here, since the run still uses it as its
// port; ended() does that.
void CExptDlg::onClose(wxCloseEvent&) {
  cancelWindowRequests(this);
  cardRequest.reset();
  run->abort();
}

// ------------------------------------------------------------ the command

CExptDlg* vExportDocumentWindow(CChildTxtFrame& window, const vExportFileAsk& ask,
                                const vExportHandOver& handOver) {
  CrutoWnd& core = window.core();
  if (!core.isCommandEnabled(cmdExport)) return nullptr;
  vHistoryEntry* entry = core.currentEntry();
  vViewDescriptor* d = core.currentDescriptor();
  vInfoModule* module = d ? d->getModule() : nullptr;
  // A document without its own reference text may carry the module's
  // warning.
  if (entry && entry->info.attachments.isEmpty() && module && module->getDescription()) {
    // The default is an empty string, so a module without this entry asks nothing.
    const vString warning = module->getDescription()->getString("Module", "AttachMessage", "");
    if (!warning.isEmpty() &&
        window.messageBox(warning.c_str(), vMbYesNo | vMbIconQuestion) != vIdYes)
      return nullptr;
  }
  vString name;
  // An edited document gets no suggested name; a shown one gets a name made from its title.
  if (!core.isEditMode() && entry) name = vExportNameOfTitle(entry->info.name);
  vExportChoice choice;
  choice.format = vLastExportFilter();
  if (!ask || !ask(&window, name, choice)) return nullptr;
  choice.title = entry && !entry->info.name.isEmpty() ? entry->info.name : core.title();
  // The parent is the top-level window, not the notebook page whose document is exported.
  auto* dialog = new CExptDlg(wxGetTopLevelParent(&window), handOver, window.messageBoxOfWindow());
  if (!dialog->openOutput(choice)) {
    dialog->Destroy();
    return nullptr;
  }
  dialog->Show();
  dialog->beginDocument(window);
  // The window destroys itself in ended(), so the caller must not keep this pointer past that
  // point.
  return dialog;
}

CExptDlg* vExportDocumentList(wxWindow* parent, std::vector<vExportDocument> documents,
                              vInfoModule* module, bool grouping, const vExportFileAsk& ask,
                              const vExportHandOver& handOver, vMessageBox box) {
  if (documents.empty()) return nullptr;
  vExportChoice choice;
  if (grouping) {
    // Grouping needs no file name: path stays empty and the user is not asked.
    choice.format = exportGrouping;
  } else {
    choice.format = vLastExportFilter();
    if (!ask || !ask(parent, vString(), choice)) return nullptr;
  }
  wxWindow* top = parent ? wxGetTopLevelParent(parent) : nullptr;
  auto* dialog = new CExptDlg(top, handOver, std::move(box));
  // When the output cannot be opened, the window goes without having been shown and the caller
  // gets null.
  if (!dialog->openOutput(choice)) {
    dialog->Destroy();
    return nullptr;
  }
  dialog->Show();
  dialog->start(std::move(documents), module);
  return dialog;
}
