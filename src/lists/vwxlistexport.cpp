// "Экспорт" and "Группировка" of the list window: the marked rows' documents
// go to the export window, which asks the module for each one's card and
// text in turn.
#include <wx/toplevel.h>

#include "connect/vinfomodule.h"
#include "docwindows/vwxexport.h"
#include "lists/vlistexport.h"
#include "lists/vwxlawlistview.h"

bool CLawListView::exportRows(bool grouping) {
  const std::vector<CLawListRow*> marked = list.markedRows();
  if (marked.empty()) return false;
  std::vector<vExportDocument> documents;
  for (const auto& [moduleId, number] : vListExportDocuments(marked))
    documents.push_back({moduleId, number});
  vExportChoice choice;
  if (grouping) {
    // Grouping writes no file of the user's: its table opens as a document.
    choice.format = exportGrouping;
  } else {
    choice.format = vLastExportFilter();
    if (!services.exportFile ||
        !services.exportFile(this, vListExportName(listName(), marked), choice))
      return false;
  }
  auto* dialog = new CExptDlg(wxGetTopLevelParent(this), services.exported, boxForDialog());
  if (!dialog->openOutput(choice)) {
    dialog->Destroy();
    return false;
  }
  dialog->Show();
  dialog->start(std::move(documents), list.module());
  return true;
}
