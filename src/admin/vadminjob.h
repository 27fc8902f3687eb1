// One job of the module administration: what an administration page (or the
// shipping dialog) asks to be done to a module, queued in the sheet's job
// list and run later by the job executor (vadminexecutor.h). A job names its
// kind, its module, its data (a parameter record, a single value or nothing,
// by kind), whether it may run only after the job before it succeeded, and
// the state the executor gives it.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vprm.h"
#include "foundation/vstring.h"

class vInfoModule;

// The kinds of jobs; the executor turns each into its request.
enum AdminJobKind : int32_t {
  jkReceiveUpdate = 0, // data: list, the items of the receive request
  jkLoad = 1,          // data: list [0] text files, [1] int mode, [2] int options
  jkModify = 2,        // data: value, the document-list file
  jkRemove = 3,        // data: value, the document-list file
  jkIndex = 4,         // data: none (build the indexes) or an empty list (unload them)
  jkClear = 5,
  jkShipUpdate = 6, // data: list, the items of the update request
  jkShipModule = 7, // data: list, the items of the export request
  jkSourceList = 8, // data: list [0] binary document-number set, [1] text output file
  jkSort = 9,
  jkGeneratePages = 10,
  jkBackup = 11,        // data: list, the items of the backup request
  jkWaitTime = 12,      // data: value, int moment in seconds since 1901-01-01
  jkTransferFiles = 13, // data: list [0] int peer data source id, [1...] texts
  jkShipState = 14,     // data: list, the items of the request
  jkAnalyseState = 15,  // data: list, the items of the request
  jkInfoArea = 16,
  jkCalcFields = 17,
  jkAppendList = 18, // data: list, the items of the append request
};
constexpr int32_t jkKindCount = 19;

// What became of a job.
enum AdminJobState : int32_t {
  jsQueued = -1, // not run yet
  jsFailed = 0,  // ended with result 0, or skipped after a failure before it
  jsDone = 1,
  jsRunning = 2,
};

class CAdminJob {
 public:
  // A job without data, with a parameter record, or with a single value;
  // the job takes the data over. The state starts queued and the caption
  // is made from the kind (a kind-0 job's caption stays empty: its caller
  // gives one).
  CAdminJob(AdminJobKind kind, vInfoModule* module, bool runAfterSuccess);
  CAdminJob(AdminJobKind kind, std::unique_ptr<vPrmList> list, vInfoModule* module,
            bool runAfterSuccess);
  CAdminJob(AdminJobKind kind, std::unique_ptr<vPrm> value, vInfoModule* module,
            bool runAfterSuccess);
  CAdminJob(const CAdminJob&) = delete;
  CAdminJob& operator=(const CAdminJob&) = delete;

  AdminJobKind getKind() const { return kind; }
  AdminJobState getState() const { return state; }
  void setState(AdminJobState s) { state = s; }
  bool isRunning() const { return state == jsRunning; }
  // 1251 text.
  const vString& getCaption() const { return caption; }
  void setCaption(const vString& text) { caption.assign(text.c_str()); }
  vInfoModule* getModule() const { return module; }
  bool getRunAfterSuccess() const { return runAfterSuccess; }
  void setRunAfterSuccess(bool on) { runAfterSuccess = on; }

  // The data: at most one of the two is set.
  const vPrmList* getList() const { return list.get(); }
  const vPrm* getValue() const { return value.get(); }
  bool hasData() const { return list || value; }
  // The value's text (empty without a text value).
  vString valueText() const;
  // The list's text item i (empty when missing or of another type).
  vString listText(int32_t i) const;
  int32_t listInt(int32_t i) const;

  // A follow-up of a shipment (a transfer or reception queued with it):
  // when it runs, the names of its package are those the export before it
  // actually wrote.
  bool followsShipment() const { return followShipment; }
  void setFollowsShipment(bool on) { followShipment = on; }
  // Replaces the record's item i by a text (jobs with a record).
  void setListText(int32_t i, const vString& text);

  // The image of the job list that shows the kind (its table of row icons).
  static int32_t rowImage(int32_t kind);
  // The caption the kind gives a job of this module with this data.
  static vString makeCaption(AdminJobKind kind, vInfoModule* module, const vPrmList* list,
                             const vPrm* value);

 private:
  AdminJobKind kind;
  AdminJobState state = jsQueued;
  vString caption;
  std::unique_ptr<vPrmList> list;
  std::unique_ptr<vPrm> value;
  vInfoModule* module;
  bool runAfterSuccess;
  bool followShipment = false;
};

// The images of the job list, in its image list's order.
enum vJobListImage : int32_t {
  jiFailed = 0,
  jiDone = 1,
  jiRunning = 2,
  jiIndependent = 3,  // the job runs whatever the job before it did
  jiAfterSuccess = 4, // the job runs only after the job before it succeeded
  jiFirstKind = 5,    // the kinds' own images follow
  jiImageCount = 20,
};
