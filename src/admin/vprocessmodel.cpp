/*
 * Holds the state that a process window paints and moves it along with the job. A run lies between
 * start and finish; in between, the sink reports texts and percentages, and those setters end in
 * show(), which refreshes the display if there is one. For a monitored job, attach starts a
 * countdown, tick polls the sink when it runs out, and restartRefresh arms it again. The display
 * is a plain pointer and the sink a weak one, so this model keeps neither alive.
 */
#include "admin/vprocessmodel.h"

#include "admin/vadmintexts.h"
#include "admin/vjobprogress.h"
#include "foundation/vlogger.h"

namespace {

// The percentage shown last, shared by every process window.
std::atomic<int32_t> shownLast{-1};

// The log's limit: a text that would bring it to this many characters
// replaces it.
constexpr size_t kLogLimit = 32001;

} // namespace

vProcessModel::vProcessModel(int32_t refreshPeriod) : period(refreshPeriod) {}

vProcessModel::~vProcessModel() {
  if (display) display->modelGone();
}

int32_t vProcessModel::lastShown() {
  return shownLast.load();
}

void vProcessModel::show() {
  if (display) display->refresh();
}

// The log is left as it was, so lines of an earlier run stay until clearLog. Attaching a null sink
// without monitoring also stops a refresh timer still running from a previous job.
void vProcessModel::start(const vString& text) {
  title.assign(text.c_str());
  percent = 0;
  shownLast = 0;
  captionLine.clear();
  statusLine.clear();
  stop = false;
  running = true;
  canAbort = true;
  canExit = false;
  attach(false, nullptr);
  show();
}

void vProcessModel::finish() {
  percent = 100;
  shownLast = 100;
  captionLine.clear();
  statusLine.clear();
  stop = false;
  running = false;
  canAbort = false;
  canExit = true;
  if (display) display->beep();
  sink.reset();
  show();
}

void vProcessModel::attach(bool monitor, std::shared_ptr<vJobProgress> s) {
  if (display) display->stopTimer();
  countdown = false;
  sink = s;
  monitoring = monitor;
  if (monitoring) {
    canExit = true;
    // With period 0 there is no countdown, yet the refresh button is still enabled, so polling is
    // by hand.
    if (period != 0) {
      countdown = true;
      if (display) display->startTimer();
    }
    counter = 0;
  }
  updateRefreshButton(monitoring);
  show();
}

bool vProcessModel::setPercent(int32_t p) {
  if (monitoring || p != shownLast.load()) {
    percent = p;
    shownLast = p;
    show();
  }
  return stop.load();
}

void vProcessModel::addLog(const vString& text) {
  vString line(text);
  line.trim();
  if (line.isEmpty()) return;
  const size_t add = size_t(line.getLength()) + 2;
  // The line break is not counted here: with 31990 characters logged, a line of 11 reaches 32001
  // and replaces the log, while one of 10 is appended.
  if (log.size() + size_t(line.getLength()) >= kLogLimit) log.clear();
  log.reserve(log.size() + add);
  log.append(line.c_str());
  log.append("\r\n");
  show();
}

void vProcessModel::setTitle(const vString& text) {
  title.assign(text.c_str());
  show();
}

void vProcessModel::clearLog() {
  log.clear();
  show();
}

void vProcessModel::setCaptionLine(const vString& text) {
  captionLine.assign(text.c_str());
  show();
}

void vProcessModel::setStatusLine(const vString& text) {
  statusLine.assign(text.c_str());
  show();
}

int32_t vProcessModel::ask(int32_t flags, vString& text) {
  if (flags & 0x200) return display ? display->askNextDisk(text) : 0;
  addLog(text);
  vLog(text.c_str(), -1);
  return display ? display->askRetry(flags, text) : 0;
}

vString vProcessModel::percentText() const {
  vString out;
  out.format("%lu%%", static_cast<unsigned long>(uint32_t(percent)));
  return out;
}

std::string vProcessModel::refreshText() const {
  // With period 5 and two ticks counted, the text shows 3 seconds left.
  if (period != 0 && canRefresh && countdown)
    return "Обновить просмотр = " + std::to_string(period - counter) + " сек.";
  return "Обновить просмотр";
}

void vProcessModel::updateRefreshButton(bool enable) {
  canRefresh = enable;
  show();
}

void vProcessModel::setRefreshEnabled(bool on) {
  updateRefreshButton(on);
}

void vProcessModel::restartRefresh() {
  if (display) display->stopTimer();
  counter = 0;
  countdown = period != 0;
  if (countdown && display) display->startTimer();
  updateRefreshButton(true);
}

void vProcessModel::exitPressed() {
  if (display) display->stopTimer();
  countdown = false;
  closed = true;
  // Locked before the window closes, so the sink lives until onIdle(1) even if closing drops its
  // last other owner.
  auto s = sink.lock();
  if (display) display->close(true);
  if (s) s->onIdle(1);
}

void vProcessModel::abortPressed() {
  if (!running) {
    if (display) display->stopTimer();
    countdown = false;
    closed = true;
    if (display) display->close(false);
    return;
  }
  if (stop.load()) return;
  // Without a display nobody can confirm, so the job runs on. A confirmed stop only sets the flag;
  // the job learns of it from setPercent or isStopped.
  if (!display || !display->confirmStop()) return;
  stop = true;
  addLog(vAdminString(357));
  canAbort = false;
  show();
}

void vProcessModel::refreshPressed() {
  if (display) display->stopTimer();
  countdown = false;
  counter = 0;
  if (auto s = sink.lock()) s->onIdle(0);
}

void vProcessModel::tick() {
  ++counter;
  if (counter < period) {
    show();
    return;
  }
  // The timer stops before the poll, so no tick counts while it runs. With period 5, ticks one to
  // four only repaint and the fifth polls.
  if (display) display->stopTimer();
  countdown = false;
  counter = 0;
  show();
  if (auto s = sink.lock()) s->onIdle(0);
}

void vProcessModel::windowGone() {
  closed = true;
  countdown = false;
  display = nullptr;
}
