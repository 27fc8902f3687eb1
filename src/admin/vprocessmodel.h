// The state of the "Процесс" window (CProcessDlg) that shows a running
// administration job: its title, the caption and status lines, the
// percentage, the growing log, the stop and running flags, and the refresh
// countdown of a remote job that is polled. The job's progress sink drives
// it; the window paints it and forwards its buttons and timer ticks here.
//
// Threads: everything here runs on the main thread, except that the stop
// flag may be read from any thread (a worker asks it at each step). Sinks
// that report from a worker post their texts and percentages to the main
// thread (vjobprogress.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vstring.h"

class vJobProgress;

// What the model asks of its window. The window is optional: a model
// without one (headless tests, a window already closed) answers as the Parts
// say a cancelled prompt answers.
class vProcessDisplay {
 public:
  virtual ~vProcessDisplay() = default;
  // Something shown changed.
  virtual void refresh() = 0;
  // The standard beep at the end of a job.
  virtual void beep() = 0;
  // String 810 "Прервать процесс?", yes and no: true for yes.
  virtual bool confirmStop() = 0;
  // The retry prompt (dialog 984): 2 retry, 3 skip, 0 give up.
  virtual int32_t askRetry(int32_t flags, const vString& text) = 0;
  // The next-disk prompt (dialog 983): 2 with the path replaced, else 0.
  virtual int32_t askNextDisk(vString& path) = 0;
  // The refresh timer (1000 ms ticks).
  virtual void startTimer() = 0;
  virtual void stopTimer() = 0;
  // The window closes (ok: "Выход"); the sheet under it is enabled again.
  virtual void close(bool ok) = 0;
  // The model goes (a new run replaces it): the window goes too, without a
  // word to the model.
  virtual void modelGone() {}
};

class vProcessModel {
 public:
  // refreshPeriod: seconds between the polls of a remote job (0: none).
  explicit vProcessModel(int32_t refreshPeriod = 5);
  ~vProcessModel();
  vProcessModel(const vProcessModel&) = delete;
  vProcessModel& operator=(const vProcessModel&) = delete;

  void setDisplay(vProcessDisplay* d) { display = d; }
  vProcessDisplay* getDisplay() const { return display; }
  void setRefreshPeriod(int32_t seconds) { period = seconds; }

  // A job begins: title set, 0 %, both lines empty, stop clear, running,
  // "Прервать" enabled and "Выход" disabled, no sink, no monitoring.
  void start(const vString& title);
  // The job ended: 100 %, both lines empty, stop and running clear,
  // "Прервать" disabled and "Выход" enabled, a beep; the sink is detached.
  void finish();
  // Attaches a sink; with monitoring, "Выход" is enabled and the refresh
  // countdown runs (when a period is set).
  void attach(bool monitor, std::shared_ptr<vJobProgress> sink);
  // Shows the percentage (when monitoring, or when it differs from the one
  // shown last by any process window); returns the stop flag.
  bool setPercent(int32_t percent);
  // Adds a line (trimmed; nothing for blanks only). A line that would bring
  // the log to 32001 characters or more replaces the whole log.
  void addLog(const vString& text);
  // The window's caption (a job's caption, or the busy server's text).
  void setTitle(const vString& text);
  // Empties the log (a remote job's poll shows the messages anew).
  void clearLog();
  void setCaptionLine(const vString& text);
  void setStatusLine(const vString& text);
  // A question of the service (window message 3025): with flag 0x200 the
  // text is a path the answer may replace (the next-disk prompt); otherwise
  // the text goes to the log and to the program log and the retry prompt
  // answers. Without a window: 0.
  int32_t ask(int32_t flags, vString& text);

  // The buttons.
  void exitPressed();
  void abortPressed();
  void refreshPressed();
  // A tick of the refresh timer.
  void tick();
  // The window was closed by other means (the sheet went).
  void windowGone();

  // Texts in 1251.
  const vString& getTitle() const { return title; }
  const vString& getCaptionLine() const { return captionLine; }
  const vString& getStatusLine() const { return statusLine; }
  const std::string& getLog() const { return log; }
  int32_t getPercent() const { return percent; }
  // "%lu%%" of the percentage.
  vString percentText() const;
  bool isStopped() const { return stop.load(); }
  bool isRunning() const { return running; }
  bool isMonitoring() const { return monitoring; }
  bool isClosed() const { return closed; }
  bool abortEnabled() const { return canAbort; }
  bool exitEnabled() const { return canExit; }
  bool refreshEnabled() const { return canRefresh; }
  // "Обновить просмотр = %d сек." while a countdown runs, else "Обновить
  // просмотр" (UTF-8).
  std::string refreshText() const;
  int32_t getRefreshCounter() const { return counter; }
  // Restarts the countdown after a poll (the remote sink asks for it).
  void restartRefresh();
  // The refresh button as the remote sink leaves it while a poll runs.
  void setRefreshEnabled(bool on);
  // The sink attached (null when none).
  std::shared_ptr<vJobProgress> attachedSink() const { return sink.lock(); }

  // The percentage shown last by any process window.
  static int32_t lastShown();

 private:
  void updateRefreshButton(bool enable);
  void show();

  vProcessDisplay* display = nullptr;
  vString title;
  vString captionLine;
  vString statusLine;
  std::string log;
  int32_t percent = 0;
  int32_t period;
  int32_t counter = 0;
  std::atomic<bool> stop{false};
  bool running = false;
  bool monitoring = false;
  bool closed = false;
  bool canAbort = true;
  bool canExit = false;
  bool canRefresh = false;
  bool countdown = false;
  std::weak_ptr<vJobProgress> sink;
};
