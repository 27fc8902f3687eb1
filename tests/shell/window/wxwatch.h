// What a window test shows when it goes wrong: the screen described for a
// failed check's message, and a watch over each test's time, so that a test
// stuck in a modal loop or a menu nobody closes is named and ended instead of
// running the binary into CTest's timeout with nothing said.
#pragma once

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace wxtest {

inline std::string describeWindow(wxWindow* w) {
  if (!w) return "nothing";
  const wxRect r = w->GetScreenRect();
  std::string text =
      w->GetClassInfo() ? wxString(w->GetClassInfo()->GetClassName()).utf8_string() : "?";
  const std::string label = w->GetLabel().utf8_string();
  if (!label.empty()) text += " \"" + label + "\"";
  text += " at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
          "x" + std::to_string(r.height);
  if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) text += " (modal)";
  return text;
}

// The window under a point of the screen (the pointer's by default) and
// every top-level window shown, topmost last as the toolkit lists them.
inline std::string describeScreen(const wxPoint& at = wxGetMousePosition()) {
  std::string text = "at " + std::to_string(at.x) + "," + std::to_string(at.y) + ": " +
                     describeWindow(wxFindWindowAtPoint(at)) + "; shown:";
  for (wxWindow* w : wxTopLevelWindows)
    if (w->IsShown()) text += "\n  " + describeWindow(w);
  return text;
}

// What the process writes to its standard error while this lives (the
// toolkit's criticals and warnings among it), written on to the real one
// when it ends so that nothing is lost from the test's output.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(2);
    if (file_ && saved_ >= 0) ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() { text(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture (the first time) and gives what was written.
  const std::string& text() {
    if (saved_ < 0) return text_;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
    if (file_) {
      std::rewind(file_);
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
      std::fclose(file_);
      file_ = nullptr;
    }
    std::fwrite(text_.data(), 1, text_.size(), stderr);
    return text_;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

// Watches the running test's time from a thread of its own. Past the limit
// (VLAW_TEST_HANG_SECONDS, 120 s by default) it fails the test with what the
// screen shows, ends the modal dialogs and presses Escape for a menu, all
// from the event loop (a modal loop runs it too), so that the test goes on
// to its end; a test still running 30 s later aborts the binary. The state
// outlives GoogleTest's own objects (the thread runs until the process ends).
class HangWatch {
 public:
  static void install() {
    static const bool installed = [] {
      auto* watch = new HangWatch;
      testing::UnitTest::GetInstance()->listeners().Append(new Listener(watch));
      std::thread([watch] { watch->run(); }).detach();
      return true;
    }();
    (void)installed;
  }

 private:
  class Listener : public testing::EmptyTestEventListener {
   public:
    explicit Listener(HangWatch* watch) : watch_(watch) {}
    void OnTestStart(const testing::TestInfo& info) override {
      watch_->started(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const testing::TestInfo&) override { watch_->started_ = 0; }

   private:
    HangWatch* watch_;
  };

  HangWatch() {
    if (const char* s = std::getenv("VLAW_TEST_HANG_SECONDS")) limit_ = std::atoi(s);
    if (limit_ <= 0) limit_ = 120;
  }
  static int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void started(std::string name) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      name_ = std::move(name);
    }
    ++serial_;
    started_ = now();
  }
  std::string name() {
    std::lock_guard<std::mutex> lock(mutex_);
    return name_;
  }
  void run() {
    uint64_t kicked = 0;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const uint64_t serial = serial_;
      const int64_t since = started_;
      if (since == 0) continue;
      const int64_t running = now() - since;
      if (running >= limit_ + 30) {
        std::fprintf(stderr, "\n[ hung     ] %s still running after %lld s: aborting\n",
                     name().c_str(), static_cast<long long>(running));
        std::fflush(stderr);
        std::abort();
      }
      if (running >= limit_ && kicked != serial && wxTheApp) {
        kicked = serial;
        std::fprintf(stderr, "\n[ hung     ] %s running for %lld s: ending its modal loops\n",
                     name().c_str(), static_cast<long long>(running));
        std::fflush(stderr);
        wxTheApp->CallAfter([limit = limit_] {
          ADD_FAILURE() << "still running after " << limit << " s; the screen " << describeScreen();
          for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
          wxUIActionSimulator keys;
          keys.Char(WXK_ESCAPE);
        });
      }
    }
  }

  std::mutex mutex_;
  std::string name_;
  std::atomic<int64_t> started_{0};
  std::atomic<uint64_t> serial_{0};
  int limit_ = 0;
};

// Every window test binary is watched from its start.
inline const bool hangWatchInstalled = (HangWatch::install(), true);

} // namespace wxtest
