// The receiver of progress notifications of long operations.
//
// Copying and packing streams, loading, sorting and indexing modules, receiving
// updates and FTP transfers report their progress to a vProgressSink and ask it
// whether to go on; the operation does not know who listens (a progress bar, a
// dialog, the service's messenger). Records that must name a sink across a
// 32-bit integer item carry a handle of the object registry (vhandle.h), never
// the sink's address.
#pragma once

#include <atomic>
#include <cstdint>

class vStatus;
class vString;

// The notification codes. Their facility byte is 0: none of them is an error.
enum vProgressCode : uint32_t {
  PROGRESS_MESSAGE = 0x10000,   // a: text (b & 0x200: a vString*), b: message flags
  PROGRESS_BEGIN = 0x10001,     // a: total steps (0 taken as 1), b: title or 0
  PROGRESS_STEP = 0x10002,      // a: steps done since the last notification
  PROGRESS_END = 0x10003,       // a: text or 0, b: a number
  PROGRESS_TEXT = 0x10004,      // a: text, b: PROGRESS_TEXT_* bits
  PROGRESS_LIST_TEXT = 0x10005, // a: text, b: a number the receivers ignore
  PROGRESS_SET_POS = 0x10006,   // a: the new position
};

// Bits of b for PROGRESS_TEXT, applied by receivers in this order:
// separator line, caption, status line, log list, log file.
enum vProgressTextFlag : int32_t {
  PROGRESS_TEXT_SEPARATOR = 0x10, // first a line of 48 asterisks to the log file
  PROGRESS_TEXT_CAPTION = 0x01,   // the caption line; the status line is emptied
  PROGRESS_TEXT_STATUS = 0x02,    // the status line
  PROGRESS_TEXT_LOG_LIST = 0x04,  // the log list of the progress display
  PROGRESS_TEXT_LOG_FILE = 0x08,  // the log file
};

// Bit of b for PROGRESS_MESSAGE: a is a vString* rather than a text.
constexpr int32_t PROGRESS_MESSAGE_STRING = 0x200;
// Bit of b for PROGRESS_MESSAGE: the message asks a question (a receiver
// without a user answers 3 to it, and 0 to other messages).
constexpr int32_t PROGRESS_MESSAGE_QUESTION = 0x02;

// The separator line of PROGRESS_TEXT_SEPARATOR: 48 asterisks.
inline constexpr char vProgressSeparatorLine[] = "************************************************";

// The a and b arguments of a notification: a number, flag bits, or the address
// of a text. They are pointer-sized so that a text address fits; a value from
// 1 to 0xFFFF in a text position is the id of a message of the message table.
using vProgressArg = intptr_t;

// A text argument: the address of a zero-terminated 1251 text, a message id
// (1..0xFFFF), or nothing (null, 0). An id outside 0..0xFFFF is not a valid
// text and becomes "nothing", so that no number is ever taken for an address.
struct vProgressText {
  vProgressArg arg;
  vProgressText(const char* text) : arg(reinterpret_cast<vProgressArg>(text)) {}
  vProgressText(int id) : arg(id > 0 && id <= 0xFFFF ? id : 0) {}
  vProgressText(uint32_t id) : arg(id <= 0xFFFF ? vProgressArg(id) : 0) {}
};

// True when a text argument is a message id rather than an address.
inline bool vProgressIsTextId(vProgressArg a) {
  return a > 0 && a <= 0xFFFF;
}

// The interface. Answer of notify: non-zero means go on, 0 that the user asked
// to stop; an operation that gets 0 from a step, a position or a list text sets
// erUserBreak on its own status and leaves. A sender without a sink goes on as
// if the answer had been 1 (see vProgressStep and friends below).
//
// Calling order of one operation: begin with the total, then any number of
// steps, positions, texts and list texts, then end; messages at any time. A new
// begin starts a new count. Notifications come from the thread that runs the
// operation.
class vProgressSink {
 public:
  virtual ~vProgressSink() = default;

  // status: the reporting object (may be null); flag: 0 for begin and end,
  // 1 for the others (the receivers do not use it).
  virtual int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                         int32_t flag) = 0;

  int32_t begin(vStatus* status, int32_t total, vProgressText title = 0) {
    return notify(status, PROGRESS_BEGIN, total, title.arg, 0);
  }
  int32_t step(vStatus* status, int32_t delta) {
    return notify(status, PROGRESS_STEP, delta, 0, 1);
  }
  int32_t end(vStatus* status, vProgressText text = 0, int32_t number = 0) {
    return notify(status, PROGRESS_END, text.arg, number, 0);
  }
  int32_t text(vStatus* status, vProgressText text, int32_t flags) {
    return notify(status, PROGRESS_TEXT, text.arg, flags, 1);
  }
  int32_t listText(vStatus* status, vProgressText text, int32_t number = 0) {
    return notify(status, PROGRESS_LIST_TEXT, text.arg, number, 1);
  }
  int32_t setPos(vStatus* status, int32_t position) {
    return notify(status, PROGRESS_SET_POS, position, 0, 1);
  }
  int32_t message(vStatus* status, vProgressText text, int32_t flags) {
    return notify(status, PROGRESS_MESSAGE, text.arg, flags & ~PROGRESS_MESSAGE_STRING, 1);
  }
  // The text as a string object (bit 0x200 of b).
  int32_t messageString(vStatus* status, const vString& text, int32_t flags) {
    return notify(status, PROGRESS_MESSAGE, reinterpret_cast<vProgressArg>(&text),
                  flags | PROGRESS_MESSAGE_STRING, 1);
  }
};

// Senders that may have no sink: the sink's answer, or 1 without a sink.
inline int32_t vProgressStep(vProgressSink* sink, vStatus* status, int32_t delta) {
  return sink ? sink->step(status, delta) : 1;
}
inline int32_t vProgressSetPos(vProgressSink* sink, vStatus* status, int32_t position) {
  return sink ? sink->setPos(status, position) : 1;
}
inline int32_t vProgressListText(vProgressSink* sink, vStatus* status, vProgressText text,
                                 int32_t number = 0) {
  return sink ? sink->listText(status, text, number) : 1;
}

// The text of a text argument: empty for 0, the message of an id (1..0xFFFF),
// else the zero-terminated text at the address, taken as a format without
// arguments ("%%" becomes "%"; any other '%' stays as it is, so that a text
// with placeholders can never read arguments that are not there).
void vProgressResolveText(vProgressArg a, vString& out);

// A receiver that keeps the total, the position and a stop request and does
// what the notification table asks, through display hooks that a progress bar,
// a dialog or a messenger fill in (all do nothing here). Without overriding
// any hook it is a receiver not attached to a user: it answers 1 to every
// notification but messages, and goes on until stop is requested.
//
//   begin      position 0, total a (0 or less taken as 1), onTitle, onPercent(0); 1
//   step       position += a, onPercent; 0 when a stop was requested
//   setPos     position = a, onPercent; 0 when a stop was requested
//   end        onEnd; 1
//   text       by the bits of b, in this order: 0x10 onLogFile(separator line),
//              0x01 onCaption and onStatusLine(""), 0x02 onStatusLine,
//              0x04 onLogList, 0x08 onLogFile; 1
//   listText   onLogList; 0 when a stop was requested
//   message    the status's error text when it holds an error, else the text;
//              for erUserBreak: onLogList and onLogFile of it and 0 without
//              asking; otherwise onMessage's answer
class vProgressReceiver : public vProgressSink {
 public:
  int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                 int32_t flag) override;

  // The user's stop command; answered on the next step, position or list
  // text. Safe from any thread.
  void requestStop() { stopRequested = true; }
  void clearStop() { stopRequested = false; }
  bool isStopRequested() const { return stopRequested; }

  int32_t getTotal() const { return total; }
  int32_t getPosition() const { return position; }
  // position * 100 / total.
  int32_t getPercent() const;

 protected:
  virtual void onTitle(const vString& title) {}
  virtual void onPercent(int32_t percent) {}
  virtual void onEnd(const vString& text, int32_t number) {}
  virtual void onCaption(const vString& text) {}
  virtual void onStatusLine(const vString& text) {}
  virtual void onLogList(const vString& text) {}
  virtual void onLogFile(const vString& text) {}
  // Shows a message and returns the user's answer. The base has no user: it
  // records the text in the log list and answers 3 to a question (flags bit
  // 0x02), else 0.
  virtual int32_t onMessage(vStatus* status, const vString& text, int32_t flags);

 private:
  int32_t total = 1;
  int32_t position = 0;
  std::atomic<bool> stopRequested{false};
};
