// The search card's pages without windows: which tabs a module's description
// asks for and which page fills each quadrant, the quadrant layout of a tab,
// and the criteria the field pages make (dates, numbers, dictionary entries).
// The search window builds its tabs from these; the tests check them
// directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vstring.h"

class vInfoModule;
class vSearchCriterion;
class vsField;

// The page classes of a quadrant.
enum vSearchPageType : int32_t {
  spNone = 0,
  spDictionary,   // "Line"/"ShortLine" with a value dictionary
  spFieldValues,  // "Line"/"ShortLine" without one
  spRubric,       // "Rubric"
  spDate,         // "Date", and the two dates of an option tab
  spLongDate,     // "LongDate"
  spWords,        // type 7 (words of names or texts)
  spNumber,       // "Number"
  spStoredQuery,  // the stored-query page
  spFreeText,     // the free-text words page of a quick-search tab
  spModules,      // the modules page
  spTextPresence, // the text-presence page of an option tab
};

struct vQuadrantPage {
  vSearchPageType type = spNone;
  int32_t fieldId = 0;
  // Stretching pages share the tab; the others keep their own size (the
  // date and number pages).
  bool stretch() const { return type != spDate && type != spLongDate && type != spNumber; }
};

// One tab: its description page kind (0 field pages, 1 "RequestPage", 2
// "ModulePage", 3 "OptionPage"), caption and four quadrants (TopLeft,
// TopRight, BottomLeft, BottomRight).
struct vSearchTab {
  int32_t kind = 0;
  vString caption;
  vQuadrantPage quadrants[4];
};

// The page of a field by its type; spNone for a field the module does not
// know, an id of 0 or less, or a type without a page.
vQuadrantPage vFieldPage(vInfoModule* module, int32_t fieldId);
// The tabs of the module's description, in order; a module that is not
// available gets the one tab "История запросов".
std::vector<vSearchTab> vSearchTabs(vInfoModule* module, bool available);

// A rectangle: left, top, right, bottom.
struct vQuadRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const vQuadRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
struct vQuadSize {
  int32_t cx = 0, cy = 0;
};

// The quadrant layout of a tab's client rectangle. present[i]: quadrant i
// has a page; stretch[i]: it stretches; own[i]: the size of a page that keeps
// its size. Out: the rectangle of each present page (empty for the others).
void vLayoutQuadrants(const vQuadRect& client, const bool present[4], const bool stretch[4],
                      const vQuadSize own[4], vQuadRect out[4]);

// ---- criteria of the field pages

// Message ids of the date and number pages.
constexpr int32_t vMsgBadDate = 228;
constexpr int32_t vMsgReversedRange = 284;
// The message text of an id above ("" for another id).
std::string vSearchPageMessage(int32_t id);

// A date typed as ДД.ММ.ГГГГ; longDate: the day range of a long date (from
// 1701), else the seconds of a date-time (years 1901 .. 2036). False when the
// text is not such a date.
bool vParseSearchDate(const char* text, bool longDate, int32_t& year, int32_t& month, int32_t& day);
// The date page's criterion of one date (to == null) or of a range: a
// date-time range of seconds from 00:00:00 of the first day to 23:59:59 of
// the last, or, for a long date, a day range. Null with the message id in
// *message when refused.
std::unique_ptr<vSearchCriterion> vDateCriterion(int32_t fieldId, bool longDate, const char* from,
                                                 const char* to, int32_t* message);
// The number page's criterion of one number (to == null) or of a range; a
// reversed range is refused with message 284. Empty texts give null with
// message 0.
std::unique_ptr<vSearchCriterion> vNumberCriterion(int32_t fieldId, const char* from,
                                                   const char* to, int32_t* message);
// The dictionary page's criterion of entry `number` (counted from 1) with the
// entry's text.
std::unique_ptr<vSearchCriterion> vDictionaryCriterion(int32_t fieldId, const char* text,
                                                       int32_t number);
