// A base view over a fake host, the fake metrics and a memory clipboard,
// with the default view settings of an empty profile (the real seven
// styles): the fixture of the edit, clipboard and command tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/vinifile.h"
#include "view/vprofile.h"
#include "foundation/vstream.h"
#include "common/fake_view_host.h"
#include "model_dump.h"
#include "view/vclipboard.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewsettings.h"

using EditHost = FakeViewHost;

// Each test gets a fresh view, but the view code also reads globals: the environment, the current
// settings and the clipboard. SetUp points these at the fixture's own members and TearDown puts
// them back, so tests do not affect each other.
class ViewEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old values must be saved before the lines below overwrite them.
    savedEnv = vViewEnv();
    vViewEnv().screenPixelsPerInch = 96;
    vViewEnv().windowText = 0;
    savedSettings = theViewSettings;
    settings.load(profile, true);
    theViewSettings = &settings;
    vSetClipboard(&clip);
    view.setEditable(true);
    view.setCaretMode(true);
  }
  // Runs before the members are destroyed, so no global is left pointing at the dead clip or
  // settings.
  void TearDown() override {
    vSetClipboard(nullptr);
    theViewSettings = savedSettings;
    vViewEnv() = savedEnv;
  }

  // Null or empty text gives a paragraph without a run.
  vParagraph* add(const char* text, uint32_t kind = 3) {
    auto* p = new vParagraph(settings.styleOf(kind), alignJustify, 10);
    if (text && *text) p->addText(text, nullptr, 0, nullptr);
    return view.addParagraph(p, true);
  }
  vTable* addTable(const std::vector<std::vector<std::string>>& rows) {
    auto* t = new vTable(settings.styleOf(5));
    // Table rows count from 1, so rows[0] becomes row 1.
    for (size_t r = 0; r < rows.size(); ++r)
      for (const auto& cell : rows[r]) t->addTextCell(cell.c_str(), int32_t(r) + 1, 1, 1);
    return static_cast<vTable*>(view.addParagraph(t, true));
  }
  std::string dump() {
    std::string out;
    for (int32_t i = 0; i < view.paragraphCount(); ++i)
      out += model_dump::paragraph(view.paragraphAt(i));
    return out;
  }
  // Joins the texts with bars; an empty paragraph between "a" and "b" gives "a||b".
  std::string texts() {
    std::string out;
    for (int32_t i = 0; i < view.paragraphCount(); ++i) {
      if (i) out += "|";
      vString t;
      view.paragraphAt(i)->getText(t, false);
      out += t.c_str();
    }
    return out;
  }
  // The caret in paragraph i at character n.
  void caret(int32_t i, int32_t n) {
    vTextPos pos;
    vParagraph* p = view.paragraphAt(i);
    pos.setParagraph(p);
    p->positionAtChar(&pos, n);
    view.setAnchor(pos);
  }
  // The anchor is set to the start of the range once the selection is made.
  void select(int32_t i, int32_t from, int32_t j, int32_t to) {
    vTextPos a, b;
    a.setParagraph(view.paragraphAt(i));
    view.paragraphAt(i)->positionAtChar(&a, from);
    b.setParagraph(view.paragraphAt(j));
    view.paragraphAt(j)->positionAtChar(&b, to);
    view.setSelection(a, b);
    view.setAnchor(a);
  }
  // Paragraphs must stack without gaps: heights of 20 and 30 need tops at 0 and 20 and a document
  // height of 50.
  void checkStack(const std::string& where) {
    int32_t y = 0;
    for (int32_t i = 0; i < view.paragraphCount(); ++i) {
      EXPECT_EQ(view.paragraphAt(i)->getTop(), y) << where << ": paragraph " << i;
      y += view.paragraphAt(i)->getHeight();
    }
    EXPECT_EQ(view.documentSize().height, y) << where;
  }
  void undoAll() {
    while (view.undoCount()) view.undo();
  }
  std::string clipBytes(int32_t kind) {
    std::string s;
    // An ASSERT cannot be used in a function that returns a value, so a missing kind is reported
    // and the test goes on.
    EXPECT_TRUE(clip.getRaw(kind, s)) << "kind " << kind;
    return s;
  }

  vViewEnvironment savedEnv;
  vViewSettings* savedSettings = nullptr;
  // The order of the next three members matters: the profile is built on the ini, and the ini on
  // the empty stream.
  vMemStream empty{0, 64};
  vIniFile ini{&empty};
  vIniProfile profile{ini};
  vViewSettings settings;
  vMemClipboard clip;
  EditHost host;
  // Declared last, so it is built after the host it points to and destroyed before it.
  vView view{&host};
};
