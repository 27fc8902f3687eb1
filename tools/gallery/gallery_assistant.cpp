// The Assistant's states: the character beside the main frame with the
// start's balloon (its tail on the right), a Да/Нет box in the balloon, the
// wizard's text with its lone button, a script with links and a document,
// and a balloon with its tail on the left. The character and scripts are those
// the build puts beside the program.
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <string>

#include "foundation/vcodepage.h"
#include "gallery/gallery.h"
#include "shell/vmessagebox.h"
#include "shell/vwxassistant.h"
#include "shell/vwxmainframe.h"

using namespace gallery;

VLAW_GALLERY_STATES(105, "assistant") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  std::string folder = VLAW_HELP_BOOK;
  folder.erase(folder.find_last_of('/') + 1);
  focus(frame);
  auto* assistant = new CAssistantWnd(folder, nullptr, frame, frame->messageBoxes()->show);
  if (!assistant->Create(frame)) {
    fail("the Assistant was not made");
    return failed + 1;
  }
  if (!settleUntil([&] { return assistant->IsShownOnScreen(); }))
    fail("the Assistant did not show");
  assistant->fireEvent(frame, folder + "assist.ini", "StartProgram");
  if (!settleUntil([&] { return assistant->balloon()->IsShownOnScreen(); }))
    fail("no balloon for StartProgram");
  settle(800);
  failed += !grab("assistant-start");

  // A question in the balloon, grabbed while it waits for its answer.
  wxTimer grabber;
  bool grabbed = false;
  grabber.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    vInfoWnd* balloon = assistant->balloon();
    if (!balloon->modal() || !balloon->IsShownOnScreen()) return;
    grabber.Stop();
    settle(600);
    failed += !grab("assistant-question");
    grabbed = true;
    balloon->itemChosen(vIdNo, true);
  });
  grabber.Start(200);
  assistant->messageBox(vToCp1251("Удалить выбранные закладки?").c_str(),
                        vMbYesNo | vMbIconQuestion | vMbDefButton2);
  grabber.Stop();
  if (!grabbed) fail("the question did not show in the balloon");

  // The wizard's first page: a text and a lone button ("Закрыть"), which
  // keeps its size in its row.
  assistant->fireEvent(frame, folder + "assist.ini", "StartWizard");
  if (!settleUntil([&] { return assistant->balloon()->IsShownOnScreen(); }))
    fail("no balloon for StartWizard");
  settle(800);
  failed += !grab("assistant-wizard");

  // A script of the document window's own: lines of text, links (the first
  // one under the mouse), the analysis document and a button.
  {
    vAssistantScript script;
    auto add = [&](int32_t type, const char* utf8, int32_t command = 0) {
      vInfoText item;
      item.type = type;
      item.command = command;
      item.text = vToCp1251(utf8);
      script.items.push_back(item);
      return &script.items.back();
    };
    add(vItemText, "Анализ документа");
    add(vItemText, "Документ действует. Ниже сказано, что в нём менялось.");
    add(vItemLink, "Редакции документа", 1);
    add(vItemLink, "Похожие документы", 2);
    add(vItemLink, "Больше не показывать", vCmdNotShowAgain);
    const std::string html = vToCp1251(
        "<!><HTML><BODY><P>Редакция от 01.03.2023 действует.</P>"
        "<P>Изменения внесены трижды: последнее вступило в силу 1 марта 2023 года.</P>"
        "</BODY></HTML>");
    add(vItemDocument, "")->document.assign(html.begin(), html.end());
    add(vItemButton, "Закрыть");
    assistant->fireEvent(frame, "", "DocAnnotation");
    assistant->onEvent(script, frame);
    if (!settleUntil([&] { return assistant->balloon()->IsShownOnScreen(); }))
      fail("no balloon for the document's script");
    if (wxWindow* link =
            assistant->balloon()->FindWindow(wxString::FromUTF8("Редакции документа"))) {
      const wxRect r = link->GetScreenRect();
      wxUIActionSimulator().MouseMove(r.GetPosition() + wxPoint(r.width - 10, r.height / 2));
    }
    settle(800);
    failed += !grab("assistant-document");
    wxUIActionSimulator().MouseMove(wxPoint(5, 600));
    assistant->fireIdleEvent(frame, "", "DocAnnotation");
  }

  // At the left edge the tail points left.
  assistant->placeAt(wxPoint(20, 200));
  assistant->fireEvent(frame, folder + "assist.ini", "DocListBig");
  if (!settleUntil([&] { return assistant->balloon()->IsShownOnScreen(); }))
    fail("no balloon on the left");
  settle(800);
  failed += !grab("assistant-tail-left");
  assistant->Destroy();
  settle();
  return failed;
}
