// One export's run, without a window. A list of documents (module id,
// document number) is exported one document at a time: its card is asked
// for (request 15), then its text (request 11), and the document is written
// as soon as both have come, so a long list never holds more than one text.
// A document window collects its shown text itself and hands the run its
// paragraphs to write.
//
// Before a document is written its pictures that have not come yet are
// fetched (the module's pictures through the picture loader, local ones
// from their files). The wait has a time limit: when a load fails, or has
// not ended when the limit passes, the picture is written as the
// missing-picture icon, so an export always ends.
//
// Grouping (format 0) takes the card fields that a two-row template names
// (the first table of "group.sdf" in the module's folder, or one column per
// card field) and gathers one row per document into a table. At the end the
// table is written into a new file with a random name in a private folder
// of the process (mode 0700, the file made exclusively) and opened as a
// document.
//
// Answers and steps arrive on the main thread; the run never waits in a
// loop. The window layer gives it a port: progress, messages, a way to run
// a step after the current answer, and the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/vclient.h"
#include "docwindows/vdocexport.h"
#include "foundation/vstring.h"

class vDrawContext;
class vElementList;
class vInfoModule;
class vLoaderClock;
class vParagraph;
class vPictureElement;
class vPrm;
class vTable;
class vViewDescriptor;
class vsCardSections;
class vsField;
class vsTemplate;
struct vExportLayout;

// A document of an exported list.
struct vExportDocument {
  int32_t moduleId = 0;
  int32_t documentNumber = 0;
};

// ------------------------------------------------------------ pictures

// The pictures of the paragraphs (inside tables too) in order.
std::vector<vPictureElement*> vExportPicturesOf(vElementList& paragraphs);
// Every picture that has no pixels (its load failed or never ended) gets the
// missing-picture icon as its picture; the number of such pictures.
int32_t vExportMarkMissingPictures(vElementList& paragraphs);

// The wait for the pictures of one document.
class vExportPictureWait {
 public:
  // The time a document's pictures may take altogether.
  static constexpr int32_t defaultLimitMs = 20000;
  // How often the wait looks whether every load has ended.
  static constexpr int32_t pollMs = 100;

  explicit vExportPictureWait(vLoaderClock* clock) : clock(clock) {}
  ~vExportPictureWait();
  vExportPictureWait(const vExportPictureWait&) = delete;
  vExportPictureWait& operator=(const vExportPictureWait&) = delete;

  // Starts the loads of the pictures not yet loaded; done runs (from the
  // clock, or before start returns when nothing is to wait for) when every
  // load has ended or the limit has passed. Loads still going then are
  // given up, and every picture without pixels gets the missing-picture
  // icon. Without a clock nothing is waited for.
  void start(vElementList& paragraphs, int32_t limitMs, std::function<void()> done);
  // Gives up the loads at once; done is not called.
  void cancel();
  bool isWaiting() const { return timer != 0; }

 private:
  void tick();
  void end();

  vLoaderClock* clock;
  vElementList* list = nullptr;
  std::vector<vPictureElement*> pending;
  std::function<void()> whenDone;
  int32_t timer = 0;
  int32_t elapsed = 0;
  int32_t limit = 0;
};

// ------------------------------------------------------------ grouping

class vExportGrouping {
 public:
  // form: the module's card (template 0); measure may be null.
  vExportGrouping(vsTemplate* form, vDrawContext* measure);
  ~vExportGrouping();
  vExportGrouping(const vExportGrouping&) = delete;
  vExportGrouping& operator=(const vExportGrouping&) = delete;

  // The template: the first table of the stored document (code page 1251)
  // when it has exactly two rows, else one column per card field above 5
  // other than formatted text (its section name over an empty cell).
  // True when the stored document's table was taken.
  bool useTemplate(const std::string& storedDocument);
  // The template file of a module folder (with its trailing separator):
  // "group.sdf" there, read up to a size limit; empty when missing.
  static std::string readTemplateFile(const vString& moduleFolder);
  static constexpr uint32_t templateFileLimit = 4u << 20;

  // Whether a template column names a card field (a header cell made).
  bool hasFieldColumn() const { return fieldColumns > 0; }
  int32_t columnCount() const { return columns; }
  // One row of the card's values below the others.
  void addCard(vsCardSections& card);
  vTable* result() const { return table.get(); }
  vTable* templateTable() const { return form2.get(); }

  // The result written as a stored document (an empty paragraph, the
  // table, an empty paragraph) to a new file "XXXXXX.htm" made exclusively
  // (mode 0600) in a new private folder (0700) under the process's
  // temporary folder. The path, or empty on failure (nothing left behind).
  std::string writeResult();

 private:
  void buildDefault();
  void makeHeader();
  vsField* fieldOfColumn(int32_t column) const;

  vsTemplate* form;
  vDrawContext* measure;
  std::unique_ptr<vTable> form2;
  std::unique_ptr<vTable> table;
  int32_t columns = 0;
  int32_t fieldColumns = 0;
};

// ------------------------------------------------------------ the run

class vExportRun : public vAnswerTarget {
 public:
  class Port {
   public:
    virtual ~Port() = default;
    // The percentage as the dialog shows it.
    virtual void progress(int32_t percent) = 0;
    // A message box (code page 1251 text, the program's box flags).
    virtual void message(const vString& text, uint32_t flags) = 0;
    // Runs the step after the current answer has been handled.
    virtual void post(std::function<void()> step) = 0;
    // The run is over (the run may be deleted from here): ok when the file
    // was written whole and the run was not aborted; for grouping the
    // path is the result's file.
    virtual void ended(bool ok, const std::string& path) = 0;
  };

  vExportRun(const vExportLayout& settings, Port& port, vLoaderClock* clock);
  ~vExportRun() override;
  vExportRun(const vExportRun&) = delete;
  vExportRun& operator=(const vExportRun&) = delete;

  // Paragraphs are laid out on this context (not owned; may be null).
  void setMeasure(vDrawContext* dc);
  void setPictureLimit(int32_t ms) { pictureLimit = ms; }

  // The output of formats 1 to 4 (format 0: grouping, no file). False with
  // the error shown.
  // title: the HTML head's title (code page 1251; empty: the file's name).
  bool openOutput(const std::string& path, int32_t format, bool append,
                  const vString& title = vString());
  int32_t format() const { return formatCode; }

  // Exports (or groups) the documents of the list. A document whose module
  // is not active is skipped. The module names the list's module (its
  // scheme for grouping; may be null: the first document's).
  void start(std::vector<vExportDocument> documents, vInfoModule* module);

  // A document the caller collected (a window's shown text and card): the
  // paragraphs are written after their pictures have come, then the run
  // ends.
  vExportParagraphs& paragraphs() { return *collected; }
  void writeCollected();

  // "Прервать": the run ends at the next step without a file.
  void abort();
  bool isAborted() const { return aborted; }
  bool isOver() const { return over; }
  int32_t documentIndex() const { return next; }

  void onNotify(uint32_t code, const void* value) override;
  void onRequestFailed(uint32_t code, uint32_t statusCode) override;

 private:
  enum Step : int32_t { stepStart = 0, stepCard = 1, stepText = 2, stepWrite = 3 };
  void runList();
  void beginDocument();
  void stepOn();
  void writeDocument(bool last);
  void afterPictures(bool last);
  void finish(bool ok);
  void setProgress(int32_t position);
  void cardAnswer(const vPrm* item);
  void textAnswer(const vPrm* item);
  vsTemplate* cardForm(vsCardSections& card) const;

  const vExportLayout& settings;
  Port& port;
  vLoaderClock* clock;
  vDrawContext* measure = nullptr;
  std::unique_ptr<vExportParagraphs> collected;
  vExportOutput output;
  vExportPictureWait pictures;
  std::unique_ptr<vExportGrouping> grouping;
  std::vector<vExportDocument> list;
  int32_t next = 0;
  int32_t total = 100;
  vInfoModule* listModule = nullptr;
  vInfoModule* module = nullptr;
  int32_t documentNumber = 0;
  std::unique_ptr<vViewDescriptor> request;
  int32_t step = stepStart;
  int32_t formatCode = exportRtf;
  int32_t pictureLimit = vExportPictureWait::defaultLimitMs;
  bool tailFollows = false;
  bool aborted = false;
  bool over = false;
  bool failed = false;
  bool anyWritten = false;
};
