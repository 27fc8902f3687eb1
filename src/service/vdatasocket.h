// The session object of the request service: one per connected client (and
// one for the service itself). It is the search session
// (search/vssearchsession.h), which is the storage session with the searches,
// plus what only the service does with a session: the request dispatcher and
// its handlers, the session's rights and document filters, module operations.
#pragma once

#include <cstdint>

#include "search/vssearchsession.h"
#include "service/vssessionfilter.h"

class vLongSet;
class vsModule;
class vPrmList;
class vUserRights;
struct vsRequest;
struct vsRequestRow;

class vDataSocket : public vsSearchSession {
 public:
  // engine and kind as for vsStorageSession; kind 3 also sees composite
  // modules in the module list.
  explicit vDataSocket(void* engine = nullptr, int32_t kind = 0);
  ~vDataSocket() override;

  // ---- the request dispatcher (vsdispatch.cpp) ----

  // Serves one request of the protocol for the module: checks the session's
  // right for the code (vsrequesttable.h), refreshes the module's document
  // filters, takes the base lock, makes sure the module is open, runs the
  // code's handler, which appends its answer to output, and gives the lock
  // back. result: in, 0 or the checksum (vPrmList::checksum) of the answer the
  // caller holds; out, 1 for a new answer, 0 when it equals the held one (the
  // output is then emptied), the session's status code | 0x80000000 when the
  // request was refused or failed (the handler's items stay in output). A base
  // lock that cannot be had within vsBaseLockWait() answers the single item 0
  // with erBaseLockTimeout. Returns 1 when the session's status holds no error
  // afterwards, else 0. Any thread may call it; calls serialise on the lock.
  // Virtual so that a proxy session can answer some codes itself.
  virtual int32_t serveRequest(int32_t moduleId, int32_t code, const vPrmList* input,
                               vPrmList* output, int32_t& result);

  // A session of a remote client (the document server's): every item that
  // names an object of this process must be 0, and the requests that answer
  // such objects are refused (erInProcessOnly).
  void setRemote(bool on) { remote = on; }
  bool isRemote() const { return remote; }

  // Code 1: for each module the session may see (read right, or the
  // all-modules flag; composite modules only for kind 3) whose description
  // file opens: its id, the description's file name without extension in
  // lower case, the description as a chunked stream, then the name and
  // chunked contents of each icon, "demo.sdf", "group.sdf" and template file
  // of the module, in byte order of their paths.
  int32_t getModuleList(vPrmList* output);

  // ---- rights and document filters (vsrights.cpp) ----

  // Installs the rights list (not owned; see setRightsList) and the four
  // filter descriptions (copied; null: an empty one), for the read, edit,
  // copy and attachment rights; every module of the list is then recomputed
  // on its next request.
  void setRights(const vPrmList* rights, const vUserRights* read, const vUserRights* edit,
                 const vUserRights* copy, const vUserRights* attach, int32_t allModules);
  // Recomputes the filters of the module (0: of every module of the rights
  // list) when it is marked changed and the filters have descriptions. Runs
  // outside the base lock: the filters' searches are requests of their own.
  void refreshModule(int32_t moduleId);
  // 1 when the session holds the right in the module and the right's filter
  // lets the document pass.
  int32_t canRead(int32_t moduleId, uint32_t docNo);
  int32_t canEdit(int32_t moduleId, uint32_t docNo);
  int32_t canCopy(int32_t moduleId, uint32_t docNo);
  int32_t canAttach(int32_t moduleId, uint32_t docNo);
  const vSessionFilter& getReadFilter() const { return readFilter; }
  const vSessionFilter& getEditFilter() const { return editFilter; }
  const vSessionFilter& getCopyFilter() const { return copyFilter; }
  const vSessionFilter& getAttachFilter() const { return attachFilter; }
  // Cuts a search result to the module's documents and then to the read
  // filter's part of the module.
  void intersectDocumentFilter(vsModule* module, vLongSet& set) override;
  void intersectReadFilter(int32_t moduleId, vLongSet& numbers);

  // ---- module operations (vsmoduleops.cpp) ----

  // Codes 19, 20, 42, 70, 76, 77, 99, 100 and 105: runs the operation on a
  // module-operation list made of the request; the answer is always the
  // single integer 1, the outcome is in the session's status and the
  // caller's progress sink.
  int32_t serveModuleOperation(int32_t moduleId, int32_t code, const vPrmList* input,
                               vPrmList* output);
  // Takes the module id and the code off the list and runs the code's
  // operation with the rest; the operation's result for codes 70, 76 and
  // 77, else 0. Any other code runs nothing.
  int32_t runModuleOperation(vPrmList& list);

  // ---- server time and conversion (vsconvert.cpp) ----

  // Code 36: the local date and time, seconds since 1901-01-01.
  int32_t getServerTime(vPrmList* output);
  // Code 28: converts the plain text sent as a chunked stream in item 0
  // (none: an empty text) with the converter "zunConv" of the program's
  // folder, in a folder of the request's own, in the module's mode. Answer:
  // integer 1, the converter's log path (text), and the converted document
  // as a chunked stream when the converter made one. Runs without the base
  // lock; the converter gets a time limit.
  int32_t convertDocument(int32_t moduleId, const vPrmList* input, vPrmList* output);

  // ---- document sources (vsdocsource.cpp) ----

  // Code 55: gives back the edit lock of document [0]'s source when this
  // session holds it (an administrator: whoever does); another session's
  // lock stays, with erDocumentLocked. Answer: integer 1.
  int32_t unlockDocSource(int32_t moduleId, const vPrmList* input, vPrmList* output);

 private:
  bool admitRequest(const vsRequestRow& row, int32_t moduleId, const vPrmList* input);
  void runHandler(const vsRequestRow* row, const vsRequest& request, bool& locked);

  bool remote = false;
  vSessionFilter readFilter;
  vSessionFilter editFilter;
  vSessionFilter copyFilter;
  vSessionFilter attachFilter;
};

// The folder of the document converter (empty: the program's folder).
void vsSetConverterFolder(const char* folder);
