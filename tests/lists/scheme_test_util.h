// Shared pieces of the link scheme's tests: a window port on the fake
// metrics that records what the scheme asks of its window, a module
// description of our own with three link types, and the answer to request
// 93 made of link records.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "lists/vschemeview.h"
#include "searchcore/vslncore.h"

namespace scheme_test {

inline std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

class FakePort : public vSchemePort {
 public:
  vDrawContext* measureContext() override { return &dc; }
  vPoint clientSize() override { return client; }
  vPoint scrollPosition() override { return scroll; }
  void setScrollSizes(vPoint t, vPoint p, vPoint l) override {
    total = t;
    page = p;
    line = l;
  }
  void scrollTo(vPoint at) override {
    scroll = {std::max(0, std::min(at.x, std::max(0, total.x - client.x))),
              std::max(0, std::min(at.y, std::max(0, total.y - client.y)))};
  }
  vPoint maximisedSize() override { return {1280, 1000}; }
  void invalidate(const vRect* r, bool) override {
    ++invalidations;
    if (r) rects.push_back(*r);
  }
  void startTimer(int32_t id, int32_t ms) override { timers[id] = ms; }
  void stopTimer(int32_t id) override { timers.erase(id); }
  int32_t messageBox(const char* text, uint32_t) override {
    boxes.push_back(vFromCp1251(text));
    return 1;
  }
  void setHelpCursor() override { ++helpCursors; }
  bool runSettings(vInfoModule* central, std::vector<vModuleFlag>& flags, vsLinkList&) override {
    ++settingsRuns;
    return settings ? settings(central, flags) : false;
  }
  bool closeWithEsc() override { return escCloses; }
  void closeHost() override { ++hostCloses; }

  vFakeDraw dc;
  vPoint client{800, 600};
  vPoint scroll{0, 0};
  vPoint total{0, 0}, page{0, 0}, line{0, 0};
  int invalidations = 0;
  std::vector<vRect> rects;
  std::map<int32_t, int32_t> timers;
  std::vector<std::string> boxes;
  int helpCursors = 0;
  int settingsRuns = 0;
  int hostCloses = 0;
  bool escCloses = false;
  std::function<bool(vInfoModule*, std::vector<vModuleFlag>&)> settings;
};

// A module description with three link types: "ссылается на" (weight 1, the
// default), "изменяет" (3, green) and "отменяет" (5, red).
inline std::string writeDescription(const std::string& folder, int32_t id) {
  const std::string path = folder + "/m" + std::to_string(id) + ".mdf";
  std::string text = "[Module]\r\nId=" + std::to_string(id) + "\r\nName=" + cp("Модуль ") +
                     std::to_string(id) + "\r\n[LinkType]\r\nLinkType=3\r\nLinkType0Weight=1\r\n";
  const char* const names[][2] = {{"ссылается на", "упоминается в"},
                                  {"изменяет", "изменяется документом"},
                                  {"отменяет", "отменяется документом"}};
  const char* const colours[] = {"0", "32768", "255"};
  const char* const weights[] = {"1", "3", "5"};
  for (int t = 0; t < 3; ++t) {
    const std::string k = "LinkType" + std::to_string(t + 1);
    text += k + "=" + cp(names[t][0]) + "\r\n" + k + "Back=" + cp(names[t][1]) + "\r\n" + k +
            "Color=" + colours[t] + "\r\n" + k + "Weight=" + weights[t] + "\r\n";
  }
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path;
}

struct Link {
  uint32_t module;
  uint32_t document;
  int32_t kind; // -1: the document's own record
  int32_t backward;
  std::string name; // UTF-8
  vDateTime date;
};

// The answer to request 93: one binary item holding the link list.
inline vPrmList* linksAnswer(const std::vector<Link>& links) {
  vsLinkList list;
  for (const Link& l : links) {
    auto* r = new vsLinkRecord(l.module, l.document, 0, char('a' + l.kind), l.backward);
    r->setText(cp(l.name.c_str()).c_str(), 1);
    r->getDate().assign(l.date);
    list.add(r);
  }
  vMemStream out(1024, 1024);
  list.put(&out);
  uint32_t size = 0;
  void* data = out.detach(&size);
  auto* answer = new vPrmList;
  answer->add(new vPrm(data, size));
  return answer;
}

} // namespace scheme_test
