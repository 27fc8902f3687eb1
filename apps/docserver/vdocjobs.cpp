#include "vdocjobs.h"

#include <memory>

#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "service/vdatasocket.h"
#include "storage/vscard.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsupmessenger.h"

namespace {

// The largest file a client may send for one document.
constexpr uint32_t kMaxDocument = 64u << 20;

// The session lets the server's own handles through for one request.
class OwnHandles {
 public:
  OwnHandles(vDataSocket& s, std::vector<uint32_t> handles) : session(s) {
    session.setOwnHandles(std::move(handles));
  }
  ~OwnHandles() { session.setOwnHandles({}); }

 private:
  vDataSocket& session;
};

bool isInt(const vPrmList& l, int32_t i) {
  return i < l.getCount() && l.getPrm(i)->getType() == vPrm::typeInt;
}

// The messenger's stored form as the answer's one item.
void answerMessenger(vsUpMessenger& messenger, vPrmList& answer) {
  answer.deleteAll();
  answer.add(new vPrm(messenger));
}

// The end of a job run for a client: the messenger's record is the answer,
// and the request itself succeeded whatever the job found.
bool answerRun(vDataSocket& session, vsUpMessenger& messenger, vPrmList& answer, int32_t& result) {
  messenger.finish();
  answerMessenger(messenger, answer);
  result = 1;
  session.clearError();
  return true;
}

// A failure the service reported only in its status or its count.
void noteFailure(vDataSocket& session, vsUpMessenger& messenger, const vPrmList& output) {
  if (messenger.getMessageCount() != 0) return;
  const bool failed = session.isError() || (output.getCount() > 0 && output.getInt(0) != 0);
  if (!failed) return;
  vString text;
  if (session.isError()) session.getErrorText(text);
  if (text.isEmpty()) text.assign(vToCp1251("Документ не обработан.").c_str());
  messenger.notify(nullptr, PROGRESS_TEXT, reinterpret_cast<vProgressArg>(text.c_str()),
                   PROGRESS_TEXT_LOG_LIST, 1);
}

// Load: [0] date, [1] options, [2] document number, [3...] the file as a
// chunked stream.
bool loadDocument(vDataSocket& session, int32_t moduleId, const vPrmList& input, vPrmList& answer,
                  int32_t& result) {
  if (input.getCount() < 4 || !isInt(input, 0) || !isInt(input, 1) || !isInt(input, 2) ||
      !isInt(input, 3))
    return false;
  vsUpMessenger messenger(0);
  messenger.start();
  vsModule* module = vsModuleBase::moduleById(moduleId);
  vMemStream content(4096, 65536);
  vPrmList copy(&input);
  copy.seek(3);
  const bool read = copy.extractStream(&content) && content.getContentSize() <= kMaxDocument;
  auto card = std::make_unique<vsCard>(uint32_t(input.getInt(2)));
  vString name;
  name.format("%d", input.getInt(2));
  card->setTempFile(name.c_str());
  content.seek(0);
  if (!read || module == nullptr) {
    vString text(vToCp1251("Файл документа не получен.").c_str());
    messenger.notify(nullptr, PROGRESS_TEXT, reinterpret_cast<vProgressArg>(text.c_str()),
                     PROGRESS_TEXT_LOG_LIST, 1);
  } else {
    card->load(module->getScheme(), &content, true);
    vHandleScope<vsCard> cardHandle(card.get());
    vHandleScope<vProgressSink> sinkHandle(&messenger);
    vPrmList local;
    local.add(new vPrm(input.getInt(0)));
    local.add(new vPrm(input.getInt(1)));
    local.add(new vPrm(int32_t(cardHandle.get())));
    local.add(new vPrm(int32_t(sinkHandle.get())));
    vPrmList output;
    OwnHandles own(session, {cardHandle.get(), sinkHandle.get()});
    session.serveRequest(moduleId, RQ_LOADDOCUMENT, &local, &output, result);
    noteFailure(session, messenger, output);
  }
  return answerRun(session, messenger, answer, result);
}

// Modify and delete: [0] date, [1] document number.
bool documentRequest(vDataSocket& session, int32_t moduleId, int32_t code, const vPrmList& input,
                     vPrmList& answer, int32_t& result) {
  if (input.getCount() != 2 || !isInt(input, 0) || !isInt(input, 1)) return false;
  vsUpMessenger messenger(0);
  messenger.start();
  vHandleScope<vProgressSink> sinkHandle(&messenger);
  vPrmList local(&input);
  local.add(new vPrm(int32_t(sinkHandle.get())));
  vPrmList output;
  {
    OwnHandles own(session, {sinkHandle.get()});
    session.serveRequest(moduleId, code, &local, &output, result);
  }
  noteFailure(session, messenger, output);
  return answerRun(session, messenger, answer, result);
}

// A module operation: its sink item (0 from a client) becomes the module
// base's messenger for the time of the operation.
bool moduleOperation(vDataSocket& session, int32_t moduleId, int32_t code, const vPrmList& input,
                     vPrmList& answer, int32_t& result) {
  const int32_t last = input.getCount() - 1;
  if (last < 0 || !isInt(input, last) || input.getInt(last) != 0) return false;
  vsModuleBase* base = vsModuleBase::instance();
  vsUpMessenger* messenger = base ? base->getUpMessenger() : nullptr;
  if (messenger == nullptr) return false;
  // A run no client acknowledged (its client went) gives way to this one.
  if (!messenger->start()) {
    messenger->clientCommand(0);
    messenger->start();
  }
  vHandleScope<vProgressSink> sinkHandle(messenger);
  vPrmList local(&input);
  local.removeAndDeleteAt(last);
  local.add(new vPrm(int32_t(sinkHandle.get())));
  {
    OwnHandles own(session, {sinkHandle.get()});
    session.serveRequest(moduleId, code, &local, &answer, result);
  }
  if (session.isError()) {
    vString text;
    session.getErrorText(text);
    messenger->notify(nullptr, PROGRESS_TEXT, reinterpret_cast<vProgressArg>(text.c_str()),
                      PROGRESS_TEXT_LOG_LIST, 1);
  }
  messenger->finish();
  return true;
}

} // namespace

bool vDocServeAdminRequest(vDataSocket& session, int32_t moduleId, int32_t code,
                           const vPrmList& input, vPrmList& answer, int32_t& result) {
  switch (code & 0xFF) {
    case RQ_LOADDOCUMENT:
      return loadDocument(session, moduleId, input, answer, result);
    case RQ_MODIFYDOCUMENT:
    case RQ_DELETEDOCUMENT:
      return documentRequest(session, moduleId, code & 0xFF, input, answer, result);
    default:
      break;
  }
  const vsProtocolRow* row = vsFindProtocol(code);
  if (row == nullptr || row->answerer != vsAnswerer::service || !(row->handles & vsHandleLast))
    return false;
  return moduleOperation(session, moduleId, code & 0xFF, input, answer, result);
}
