/*
 * Turns a module's page descriptions into search tabs, works out where the four quadrants of a tab
 * go, and makes criteria from what was typed into a page. vSearchTabs walks the descriptions and
 * has vFieldPage pick a page for a field id by the type that the module's scheme gives it.
 * vDateCriterion runs its texts through vParseSearchDate before it builds a condition; a refused
 * date comes back as null with a message id, which vSearchPageMessage turns into text in code page
 * 1251. Nothing is kept between calls.
 */
#include "searchforms/vsearchpages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchcriterion.h"
#include "storage/vsscheme.h"

vQuadrantPage vFieldPage(vInfoModule* module, int32_t fieldId) {
  vQuadrantPage page;
  if (fieldId <= 0 || !module) return page;
  vsTemplate* scheme = module->getScheme();
  vsField* f = scheme ? scheme->findField(fieldId) : nullptr;
  if (!f) return page;
  page.fieldId = fieldId;
  switch (f->getType()) {
    case ftLine:
    case ftShortLine:
      // A dictionary that exists but has no entries counts as none, so the field falls back to the
      // field-values page.
      page.type =
          f->getDictionary() && f->getDictionary()->getCount() > 0 ? spDictionary : spFieldValues;
      break;
    case ftRubric:
      page.type = spRubric;
      break;
    case ftDate:
      page.type = spDate;
      break;
    case ftLongDate:
      page.type = spLongDate;
      break;
    case ftWords:
      page.type = spWords;
      break;
    case ftNumber:
      page.type = spNumber;
      break;
    default:
      // The id was set before the switch, so a type without a page has to clear it again; the
      // result then equals the one for an unknown field.
      page.fieldId = 0;
      break;
  }
  return page;
}

std::vector<vSearchTab> vSearchTabs(vInfoModule* module, bool available) {
  std::vector<vSearchTab> tabs;
  if (!module || !available) {
    vSearchTab t;
    t.kind = 1;
    t.caption.assign(vToCp1251("История запросов").c_str());
    t.quadrants[0].type = spStoredQuery;
    tabs.push_back(t);
    return tabs;
  }
  vArrayOf<vModuleTemplate>& pages = module->getPages();
  for (int32_t i = 0; i < pages.getCount(); ++i) {
    vModuleTemplate* p = pages.item(i);
    vSearchTab t;
    t.kind = p->pageType;
    t.caption = p->name;
    // This order is the quadrant numbering used by the tabs and the layout: 0 top left, 1 top
    // right, 2 bottom left, 3 bottom right.
    const int32_t ids[4] = {p->topLeft, p->topRight, p->bottomLeft, p->bottomRight};
    switch (p->pageType) {
      case mpRequest:
        t.quadrants[0].type = spStoredQuery;
        break;
      case mpModule:
        // The caption copied from the description is replaced, the upper half gets fixed pages,
        // and only the two lower ids of the description are used.
        t.caption.assign(vToCp1251("Быстрый поиск").c_str());
        t.quadrants[0].type = spFreeText;
        t.quadrants[1].type = spModules;
        t.quadrants[2] = vFieldPage(module, ids[2]);
        t.quadrants[3] = vFieldPage(module, ids[3]);
        break;
      case mpOption:
        t.quadrants[0].type = spTextPresence;
        // The two date pages get the ids 1 and 2 directly, without a lookup in the scheme;
        // quadrant 1 stays spNone.
        t.quadrants[2] = {spDate, 1};
        t.quadrants[3] = {spDate, 2};
        break;
      default:
        for (int q = 0; q < 4; ++q) t.quadrants[q] = vFieldPage(module, ids[q]);
        break;
    }
    tabs.push_back(t);
  }
  return tabs;
}

// Puts pages of fixed size into their corners and gives stretching pages what their neighbours
// leave. Example: in a client of 400 x 300 with a stretching quadrant 0 and a fixed quadrant 1 of
// 120 x 80, quadrant 1 gets 280,0,400,80 and quadrant 0 gets 0,0,280,300.
void vLayoutQuadrants(const vQuadRect& c, const bool present[4], const bool stretch[4],
                      const vQuadSize own[4], vQuadRect out[4]) {
  // The width a quadrant claims from its neighbours: 0 when absent, half the client when it
  // stretches, else its own. Two stretching pages side by side in a width of 400 therefore meet at
  // 200.
  auto w = [&](int q) { return !present[q] ? 0 : stretch[q] ? c.width() / 2 : own[q].cx; };
  auto h = [&](int q) { return !present[q] ? 0 : stretch[q] ? c.height() / 2 : own[q].cy; };
  const int32_t X0 = c.left, X1 = c.right, Y0 = c.top, Y1 = c.bottom;
  for (int q = 0; q < 4; ++q) {
    out[q] = vQuadRect{};
    if (!present[q]) continue;
    vQuadRect r = c;
    if (!stretch[q]) {
      int32_t x = X0, y = Y0;
      if (q == 1) x = X1 - w(1);
      if (q == 2) y = Y1 - h(2);
      if (q == 3) x = X1 - w(3), y = Y1 - h(3);
      out[q] = vQuadRect{x, y, x + own[q].cx, y + own[q].cy};
      continue;
    }
    switch (q) {
      case 0:
        // An upper page gives up height only when the page straight below it is present; the
        // taller of the two lower pages then decides how much.
        r.bottom = present[2] ? Y1 - std::max(h(2), h(3)) : Y1;
        r.right = X1 - w(1);
        break;
      case 1:
        r.bottom = present[3] ? Y1 - std::max(h(3), h(2)) : Y1;
        r.left = X0 + w(0);
        break;
      case 2:
        // The lower pages need no test for presence, because an absent upper page counts as 0 in
        // the maximum.
        r.top = Y0 + std::max(h(0), h(1));
        r.right = X1 - std::max(w(3), w(1));
        break;
      case 3:
        r.top = Y0 + std::max(h(1), h(0));
        r.left = X0 + std::max(w(2), w(0));
        break;
    }
    out[q] = r;
  }
}

std::string vSearchPageMessage(int32_t id) {
  switch (id) {
    case vMsgBadDate:
      return vToCp1251(
          "Некорректный формат (ДД.ММ.ГГГГ) или значение даты. Максимальное значение 31.12.2036");
    case vMsgReversedRange:
      return vToCp1251("Некорректный диапазон дат. Дата начала больше даты окончания.");
    default:
      return std::string();
  }
}

bool vParseSearchDate(const char* text, bool longDate, int32_t& year, int32_t& month,
                      int32_t& day) {
  if (!text) return false;
  int d = 0, m = 0, y = 0;
  char tail = 0;
  // The final %c catches anything but white space after the year, so exactly 3 conversions are
  // wanted: "1.2.2020" passes, while "01.02.20205" leaves a 5 over, converts 4 and is refused.
  if (std::sscanf(text, " %2d.%2d.%4d %c", &d, &m, &y, &tail) != 3) return false;
  if (longDate) {
    vDate probe;
    if (y < 1701 || !probe.set(y, m, d) || !probe.isValid()) return false;
  } else {
    vDateTime probe;
    if (y < 1901 || y >= 2037 || !probe.set(y, m, d) || !probe.isValid()) return false;
  }
  // The outputs are written only on success; a refused text leaves the caller's values untouched.
  year = y;
  month = m;
  day = d;
  return true;
}

std::unique_ptr<vSearchCriterion> vDateCriterion(int32_t fieldId, bool longDate, const char* from,
                                                 const char* to, int32_t* message) {
  int32_t y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
  if (message) *message = 0;
  if (!vParseSearchDate(from, longDate, y1, m1, d1) ||
      (to && !vParseSearchDate(to, longDate, y2, m2, d2))) {
    if (message) *message = vMsgBadDate;
    return nullptr;
  }
  // A single date becomes a range with equal ends, so the code below needs no case of its own for
  // it.
  if (!to) y2 = y1, m2 = m1, d2 = d1;
  vSearchCondition* c = nullptr;
  if (longDate) {
    vDate a(y1, m1, d1), b(y2, m2, d2);
    if (a.getDayNumber() > b.getDayNumber()) {
      if (message) *message = vMsgReversedRange;
      return nullptr;
    }
    c = new vDateCondition(vTargetField, fieldId, a, b);
  } else {
    vDateTime a(y1, m1, d1), b(y2, m2, d2);
    if (a.getSeconds() > b.getSeconds()) {
      if (message) *message = vMsgReversedRange;
      return nullptr;
    }
    // The last day runs to its last second: a stored value that carries a
    // time of that day is inside the range (the engine compares seconds).
    b.setEndOfDay();
    c = new vDateTimeCondition(vTargetField, fieldId, a, b);
  }
  return std::make_unique<vSearchCriterion>(c, 1);
}

std::unique_ptr<vSearchCriterion> vNumberCriterion(int32_t fieldId, const char* from,
                                                   const char* to, int32_t* message) {
  if (message) *message = 0;
  // A null `to` asks for a single number, but an empty one is an unfinished range and gives no
  // criterion.
  if (!from || !*from || (to && !*to)) return nullptr;
  const int32_t a = int32_t(std::atol(from));
  const int32_t b = to ? int32_t(std::atol(to)) : a;
  // Equal ends pass: "5" with a null `to` gives 5..5, while "9" and "3" are refused as reversed.
  if (a > b) {
    if (message) *message = vMsgReversedRange;
    return nullptr;
  }
  return std::make_unique<vSearchCriterion>(new vNumberCondition(vTargetField, fieldId, a, b), 1);
}

std::unique_ptr<vSearchCriterion> vDictionaryCriterion(int32_t fieldId, const char* text,
                                                       int32_t number) {
  return std::make_unique<vSearchCriterion>(
      new vTextCondition(vTargetField, fieldId, text ? text : "", number), 1);
}
