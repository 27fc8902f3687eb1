// The frame's command table: enabling rules over a made-up program state,
// handlers registered later, and the window ids of the commands.
#include "shell/vcommandtable.h"

#include <set>

#include <gtest/gtest.h>

namespace {

TEST(CommandTable, EnablingRulesFollowTheState) {
  vCommandTable table;
  // Every row gets a handler, so that only the rules decide.
  for (const vCommandRow& row : table.rows())
    if (!row.handler) table.registerHandler(row.id, [](int32_t) {});
  // Each state sets just the fields its cases need and leaves the rest at their defaults, so a
  // changed answer can be traced to one field.
  vCommandState none;
  vCommandState reading;
  reading.readableModule = true;
  vCommandState child;
  child.childActive = true;
  vCommandState dialReady;
  dialReady.dialOption = dialReady.phoneEntries = true;
  // Dialling needs the option, phone entries and no active connection. This state lacks the
  // entries and the next but one has a connection, so each refusal has a single cause.
  vCommandState dialNoEntries;
  dialNoEntries.dialOption = true;
  vCommandState connected = dialReady;
  connected.dialActive = true;
  vCommandState courses;
  courses.coursesFile = true;
  vCommandState assistantOff;
  assistantOff.assistantExists = true;
  vCommandState assistantOn = assistantOff;
  assistantOn.assistantOn = true;
  vCommandState pageView = child;
  pageView.pageView = true;
  vCommandState favourites;
  // Refuses 5003 alone, so 5002 and 5003 show both answers. In the other states this function is
  // not set, and a favourite then counts as readable.
  favourites.favouriteReadable = [](int32_t id) { return id != 5003; };

  struct Case {
    const char* name;
    int32_t id;
    // A reference, so the states above must outlive the cases. As locals of the same test they do.
    const vCommandState& state;
    // change tells whether the table answers for the command at all. When it is false, the item's
    // present state is to be left alone, and enable and check are expected to be false as well.
    bool change, enable, check;
  };
  // The rows are mostly pairs that differ in one condition. The zoom box, for example, is refused
  // with an active child alone and allowed once pageView is added, while the word box is refused
  // in both states.
  const Case cases[] = {
      {"search without a module", cmFindDocuments, none, true, false, false},
      {"search with a readable module", cmFindDocuments, reading, true, true, false},
      {"search in module", cmFindInModule, reading, true, true, false},
      {"wizard over a readable module", cmWizard, reading, true, true, false},
      {"wizard without a module", cmWizard, none, true, false, false},
      {"quick search opens nothing yet", cmQuickSearch, reading, true, false, false},
      {"knowledge opens nothing yet", cmKnowledge, reading, true, false, false},
      {"catalogues open nothing yet", cmCatalogues, reading, true, false, false},
      {"close all without children", cmCloseAll, none, true, false, false},
      {"close all with a child", cmCloseAll, child, true, true, false},
      {"new module without children", cmNewModule, none, true, true, false},
      {"new module with a child", cmNewModule, child, true, false, false},
      {"dial ready", cmDial, dialReady, true, true, false},
      {"dial without entries", cmDial, dialNoEntries, true, false, false},
      {"dial while connected", cmDial, connected, true, false, false},
      {"dial switched off", cmDial, none, true, false, false},
      {"hang up while connected", cmHangUp, connected, true, true, false},
      {"hang up not connected", cmHangUp, dialReady, true, false, false},
      {"courses without edu.ini", cmCourses, none, true, false, false},
      {"courses with edu.ini", cmCourses, courses, true, true, false},
      {"no Assistant", cmShowAssistant, none, true, false, false},
      {"Assistant off", cmShowAssistant, assistantOff, true, true, false},
      {"Assistant on is checked", cmShowAssistant, assistantOn, true, true, true},
      {"favourite of a readable module", 5002, favourites, true, true, false},
      {"favourite of an unreadable module", 5003, favourites, true, false, false},
      {"favourite without a store", 5003, none, true, true, false},
      {"users always", 18004, none, true, true, false},
      {"administrator always", cmAdministrator, none, true, true, false},
      {"favourites drop-down always", cmFavouritesDrop, none, true, true, false},
      {"stop never", cmStop, reading, true, false, false},
      {"save never", cmSave, child, true, false, false},
      {"zoom box disabled by the frame", cmZoom, child, true, false, false},
      {"zoom box over a page view", cmZoom, pageView, true, true, false},
      {"word box not over a page view", cmWordSearchBox, pageView, true, false, false},
      {"word box disabled by the frame", cmWordSearchBox, child, true, false, false},
      {"customise left alone", cmCustomiseToolbars, none, false, false, false},
      {"organise favourites left alone", cmOrganiseFavourites, none, false, false, false},
      {"an unknown command", 40000, reading, false, false, false},
  };
  for (const Case& c : cases) {
    vCommandUi ui = table.update(c.id, c.state);
    EXPECT_EQ(c.change, ui.change) << c.name;
    EXPECT_EQ(c.enable, ui.enable) << c.name;
    EXPECT_EQ(c.check, ui.check) << c.name;
  }
}

TEST(CommandTable, RowsWithoutHandlersStayDisabledUntilRegistered) {
  vCommandTable table;
  vCommandState state;
  state.readableModule = true;
  // The windows of later libraries.
  for (int32_t id :
       std::initializer_list<int32_t>{cmAdministrator, cmNewModule, cmNewDocument, cmUsersFirst + 3,
                                      cmFavouriteFirst + 1, cmWizard}) {
    // Asserted and not just expected, because the next lines dereference the pointer.
    ASSERT_NE(nullptr, table.find(id)) << id;
    EXPECT_TRUE(table.find(id)->registeredLater) << id;
    EXPECT_FALSE(table.find(id)->laterReason.empty()) << id;
    // The state has a readable module, which is all the wizard's own rule asks for. What keeps it
    // disabled here is the missing handler.
    EXPECT_FALSE(table.update(id, state).enable) << id;
    EXPECT_FALSE(table.run(id)) << id;
  }
  std::vector<int32_t> ran;
  // One registration under the row's first id serves the whole range up to cmUsersLast. The
  // handler receives the id that was run, not the row's, so ran ends up holding first + 3 and then
  // last.
  ASSERT_TRUE(table.registerHandler(cmUsersFirst, [&](int32_t id) { ran.push_back(id); }));
  EXPECT_TRUE(table.update(cmUsersFirst + 3, state).enable);
  EXPECT_TRUE(table.run(cmUsersFirst + 3));
  EXPECT_TRUE(table.run(cmUsersLast));
  EXPECT_EQ((std::vector<int32_t>{cmUsersFirst + 3, cmUsersLast}), ran);
  // No row covers 12345, and registering does not add one, so the call fails.
  EXPECT_FALSE(table.registerHandler(12345, [](int32_t) {}));
  // Routed to nothing: they run (doing nothing) and stay disabled.
  EXPECT_TRUE(table.run(cmQuickSearch));
  // Running and enabling are separate answers: run() finds the do-nothing handler and succeeds,
  // while update() still refuses the command.
  EXPECT_FALSE(table.update(cmQuickSearch, state).enable);
  // The wizard, once its library registers it, follows the module.
  ASSERT_TRUE(table.registerHandler(cmWizard, [](int32_t) {}));
  EXPECT_TRUE(table.update(cmWizard, state).enable);
  // The handler alone is not enough: the same command is refused again once the module is gone.
  vCommandState none;
  EXPECT_FALSE(table.update(cmWizard, none).enable);
}

// A row without a handler is one of three: routed to nothing (a handler
// that does nothing), the shell's own (the frame registers it), or left to
// a later library, which the row names.
TEST(CommandTable, EveryRowNamesWhoHandlesIt) {
  vCommandTable table;
  for (const vCommandRow& row : table.rows()) {
    // The table is freshly built, so the handlers seen here are its own. A row that the frame
    // serves has neither a handler nor a reason at this point, which is why the other branch does
    // not ask for a handler.
    if (row.registeredLater) {
      EXPECT_FALSE(row.laterReason.empty()) << row.id;
      EXPECT_FALSE(row.handler) << row.id;
    } else {
      EXPECT_TRUE(row.laterReason.empty()) << row.id;
    }
  }
}

// "Сделать закладку ..." and "Добавить в список ...": disabled by the frame
// unless the library that runs them says the active window offers them.
TEST(CommandTable, CommandsThatTheActiveWindowEnables) {
  vCommandTable table;
  vCommandState state;
  state.childActive = true;
  for (int32_t id : {cmMakeBookmark, cmAddToList})
    EXPECT_FALSE(table.update(id, state).enable) << id;
  // The enabler captures this by reference. Setting it to true later must change the answer
  // without a new registration, so update() has to ask the enabler again and not keep its first
  // answer.
  bool offered = false;
  int ran = 0;
  ASSERT_TRUE(table.registerHandler(cmAddToList, [&](int32_t) { ++ran; }));
  ASSERT_TRUE(table.registerEnabler(cmAddToList, [&] { return offered; }));
  // A handler is registered by now, yet the enabler says no, and that decides.
  EXPECT_FALSE(table.update(cmAddToList, state).enable);
  offered = true;
  const vCommandUi ui = table.update(cmAddToList, state);
  EXPECT_TRUE(ui.change);
  EXPECT_TRUE(ui.enable);
  EXPECT_TRUE(table.run(cmAddToList));
  EXPECT_EQ(ran, 1);
  // Another rule keeps its own answer; an unknown id has no row.
  EXPECT_FALSE(table.registerEnabler(cmOptions, [] { return true; }));
  EXPECT_FALSE(table.registerEnabler(12345, [] { return true; }));
  // This command follows the same kind of rule but has its own row, so the enabler given to
  // cmAddToList must not reach it.
  EXPECT_FALSE(table.update(cmMakeBookmark, state).enable);
}

TEST(CommandTable, EveryMenuItemAndIdHasARowAndAWindowId) {
  vCommandTable table;
  // Holds the window id of each row's first command. insert() reports a repeat, which would mean
  // that two rows share one window id.
  std::set<int32_t> windowIds;
  for (const vCommandRow& row : table.rows()) {
    // A row covers the ids from id to last. Checking both ends catches a range that runs over the
    // edge of its window ids; the ids between them are not tried.
    for (int32_t id : {row.id, row.last}) {
      int32_t w = vWindowIdOfCommand(id);
      ASSERT_GT(w, 0) << id;
      // Keeps window ids within a signed 16-bit number, whose largest value is 32767.
      EXPECT_LT(w, 32767) << id;
      // Command ids may themselves lie in this band, as the favourite 5002 does. Such an id has to
      // be moved elsewhere; passed through unchanged it would clash with a stock id.
      EXPECT_FALSE(w >= 4999 && w <= 5999) << id << ": a stock id of the toolkit";
      // The mapping must be reversible: if two commands shared a window id, at least one of them
      // would not come back as itself.
      EXPECT_EQ(id, vCommandOfWindowId(w)) << id;
    }
    EXPECT_TRUE(windowIds.insert(vWindowIdOfCommand(row.id)).second) << row.id;
    // No two rows cover the same id.
    EXPECT_EQ(&row, table.find(row.id)) << row.id;
  }
  for (const vMenuLayout& menu : vCommandTable::menus())
    for (int32_t id : menu.items)
      if (id > 0) {
        // Menu entries of zero or below are skipped by the condition above, as they are not looked
        // up as commands.
        EXPECT_NE(nullptr, table.find(id)) << menu.title << " " << id;
      }
  // The document window's pane commands keep their ids.
  for (int32_t id : {6900, 6901, 6902, 7005})
    EXPECT_EQ(id, vCommandOfWindowId(vWindowIdOfCommand(id))) << id;
  EXPECT_EQ(6901, vWindowIdOfCommand(6901));
  // Ids that fall between the ranges have no window id.
  EXPECT_EQ(0, vWindowIdOfCommand(40000));
  // Zero is the "no such id" answer in both directions, so it cannot be a command itself.
  EXPECT_EQ(0, vWindowIdOfCommand(0));
  // 5500 lies in the stock band from 4999 to 5999, so it must not be taken for a command.
  EXPECT_EQ(0, vCommandOfWindowId(5500));
}

} // namespace
