// The stage of the search window's tests: a work folder of the test's own
// (the global objects read and write servers.ini there, never in the
// program's), the global objects with a recording source, two modules made
// from the sample generator's descriptions, and a frame for the window.
#pragma once

#include <wx/frame.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "common/box_frame.h"
#include "samplegen.h"
#include "searchforms/searchforms_test_util.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/window/wxwait.h"

namespace searchforms_test {

struct SearchStage {
  // Builds the stage in a folder named after the test; the first `active`
  // modules join the active ones. The message boxes are the frame's.
  void buildStage(const std::string& name, int active) {
    namespace fs = std::filesystem;
    folder = (fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
    fs::create_directories(folder);
    shell->workFolder = (folder + "/").c_str();
    createGlobalObjects(shell);
    vDataSources()->add(source);
    vsSampleOptions options;
    options.modules = 2;
    options.documents = 4;
    options.seed = 31;
    vsSampleGenerator generator(options);
    ASSERT_TRUE(generator.layout((folder + "/base").c_str()));
    for (int m = 0; m < 2; ++m) {
      std::string description;
      ASSERT_TRUE(generator.makeDescription(m, description));
      const std::string path = folder + "/m" + std::to_string(m) + ".mdf";
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_TRUE(f);
      std::fwrite(description.data(), 1, description.size(), f);
      std::fclose(f);
      modules[m] = std::make_unique<vInfoModule>(path.c_str(), "", "", "", source);
      modules[m]->setFlags(0x10000);
      modules[m]->setSession(vRemoteSessionMarker());
      if (m < active) vActiveModules().add(modules[m].get());
    }
    frame = new wxtest::BoxFrame(nullptr, wxID_ANY, "search", wxPoint(20, 20), wxSize(900, 650));
    frame->box = [this](const char* text, uint32_t type) { return questions(text, type); };
  }

  // The search window of the first module, shown in the stage's frame and
  // raised; whatever it opens is taken as opened.
  CSearchWindow* showSearchWindow() {
    auto* window = new CSearchWindow(frame, modules[0].get());
    window->opener = [](const vOpenRequest&) { return true; };
    wxtest::showActive(frame);
    EXPECT_TRUE(wxtest::waitUntil([&] { return window->IsShownOnScreen(); }));
    frame->Raise();
    return window;
  }

  // The searches (request 9) the source has had.
  size_t searchRequests() const {
    size_t n = 0;
    for (const auto& r : source->requests) n += r.code == 9 ? 1 : 0;
    return n;
  }

  void tearDownStage() {
    if (frame) frame->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
    vPumpAnswersUntil([] { return false; }, 20);
    vActiveModules().forgetAll();
    modules[0].reset();
    modules[1].reset();
    destroyGlobalObjects();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // What the stage's data sources ask of the program.
  std::shared_ptr<vShellPort> shell = std::make_shared<vShellPort>();
  RecordingSource* source = new RecordingSource(shell);
  std::unique_ptr<vInfoModule> modules[2];
  std::string folder;
  wxtest::BoxFrame* frame = nullptr;
  // The boxes of the windows in the stage's frame: every question answered
  // No unless the test answers it.
  std::function<int32_t(const char* text, uint32_t type)> questions = [](const char*, uint32_t) {
    return int32_t(vIdNo);
  };
};

} // namespace searchforms_test
