// The navigator's export: the tree printer lays the tree out as paragraphs
// (one per item, indented by depth) and the export window writes them.
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/treectrl.h>

#include "docwindows/vwxexport.h"
#include "docwindows/vwxnavview.h"
#include "foundation/vcodepage.h"
#include "view/vparagraph.h"
#include "view/vtreeprinter.h"
#include "view/vwxdraw.h"
#include "view/vwxtreeprint.h"

bool CNavView::exportTree(const vExportFileAsk& ask, const vExportHandOver& handOver) {
  vExportChoice choice;
  const wxString title = GetParent() ? GetParent()->GetName() : wxString();
  const vString name =
      vNavigatorExportName(vString(vToCp1251(std::string(title.utf8_str())).c_str()));
  choice.format = vLastExportFilter();
  if (!ask || !ask(this, name, choice)) return false;
  wxBitmap bitmap(8, 8);
  wxMemoryDC dc(bitmap);
  vWxDraw measure(dc);
  vTreePrinter printer(&measure);
  vWxTreeSource source(*treeCtrl);
  vTreePrintView* view = printer.fillFromTree(source, source.root());
  if (!view) return false;
  vElementList paragraphs(100, 100);
  for (int32_t i = 0; i < view->paragraphCount(); ++i) paragraphs.add(view->paragraphAt(i));
  auto* dialog = new CExptDlg(wxGetTopLevelParent(this), handOver);
  bool ok = dialog->openOutput(choice);
  if (ok) {
    dialog->Show();
    dialog->writeParagraphs(paragraphs);
  } else {
    dialog->Destroy();
  }
  // The paragraphs stay the view's.
  while (paragraphs.getCount() > 0) paragraphs.detach(0);
  return ok;
}
