// "Экспорт" and "Группировка" of the list window.
#include "lists/vwxlawlistview.h"

bool CLawListView::exportRows(bool) {
  return false;
}
