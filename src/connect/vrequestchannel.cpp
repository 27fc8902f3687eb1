#include "connect/vrequestchannel.h"

#include "connect/vanswerbridge.h"
#include "connect/vanswerroutines.h"
#include "connect/vclient.h"
#include "connect/vdatasource.h"
#include "connect/vshellhooks.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"

namespace {

// A socket transport waits this long for the reply to an item it must not
// send on without (the hypertext's items).
constexpr uint32_t kRemoteReplyMs = 3000;

bool isFileTransfer(uint8_t code) {
  return vsCodeHas(code, vsFileTransfer);
}

} // namespace

vRequestChannel::vRequestChannel(vDataSource* dataSource)
    : source(dataSource),
      request(std::make_unique<vPrmList>()),
      answer(std::make_unique<vPrmList>()) {
  bridge = std::make_unique<vAnswerBridge>(
      [this](vClient* from, vStatus* report) { return onMessage(from, report); });
  transport.reset(source->createClient(bridge.get()));
  if (transport)
    transport->setShell(source->shellShared());
  else
    setError(erServe, source->getName().c_str());
}

vRequestChannel::~vRequestChannel() {
  if (transport) transport->cancel(transport->isConnected() ? 1 : 0);
  // The transport's workers end before the bridge they report to goes.
  transport.reset();
  bridge.reset();
}

bool vRequestChannel::start(uint32_t requestCode, int32_t module, const vPrmList* list,
                            vPrmList* cached, int32_t withProgress) {
  std::unique_ptr<vPrmList> keep(cached);
  if (!window) return false;
  request = list ? std::make_unique<vPrmList>(list) : std::make_unique<vPrmList>();
  cachedAnswer = std::move(keep);
  answer->deleteAll();
  code = uint8_t(requestCode & 0xFF);
  moduleId = module;
  checksum = cachedAnswer ? cachedAnswer->checksum() : 0;
  cancelled = 0;
  delivering = 0;
  ++serial;
  expected = 0;
  received = 0;
  retries = 0;
  progress = withProgress;
  clearError();
  bridge->setStopped(false);
  bridge->setWaitForItems(code == RQ_GETDOCHIPERDOC,
                          source->getType() == dsRemoteServer ? kRemoteReplyMs : 0);
  if (!source->isConnected()) {
    if (deliverCachedAnswer()) source->onChannelEvent(CLIENT_CONNECTED, this);
    return true;
  }
  showProgress(0, 1);
  return runOrConnect();
}

bool vRequestChannel::runOrConnect() {
  if (!transport) return false;
  if (transport->isConnected()) return run();
  if (transport->connect()) return true;
  if (transport->status) copyError(*transport->status);
  if (!isError()) setError(erServe, source->getName().c_str());
  return false;
}

bool vRequestChannel::run() {
  if (!isError() && transport && transport->isConnected()) {
    if (transport->sessionList.checksum() != source->getSessionListChecksum())
      source->applyModuleStates(transport->sessionList);
    if (code == RQ_GETMODULELIST && source->getType() != dsRemoteServer) {
      release();
      return cancelled == 0;
    }
    if (code == RQ_CONNECTONLY) {
      source->onChannelEvent(CLIENT_CONNECTED, this);
      return true;
    }
    if (!transport->request(code, moduleId, request.get(), checksum)) {
      if (transport->status) copyError(*transport->status);
      if (!isError()) setError(erServe, source->getName().c_str(), code);
    }
  }
  if (isError()) source->onChannelEvent(ANSWER_FAILED, this);
  return cancelled == 0;
}

bool vRequestChannel::retry() {
  clearError();
  ++retries;
  answer->deleteAll();
  cancelled = 0;
  expected = 0;
  received = 0;
  transport->cancel(1);
  showProgress(0, 1);
  if (!runOrConnect()) {
    source->onChannelEvent(ANSWER_FAILED, this);
    return false;
  }
  return true;
}

void vRequestChannel::release() {
  source->trimPool(this);
  vAnswerTarget* w = window;
  window = nullptr;
  draining = false;
  // Whatever the transport still sends of this request is not wanted.
  bridge->setStopped(true);
  if (!cancelled && w) w->onNotify(code, nullptr);
  source->shell().afterRequest();
}

void vRequestChannel::cancel() {
  if (draining) return;
  endProgress();
  // The channel lets go of the window before the window hears of the end:
  // what the window does then (a new request, perhaps on this very channel)
  // is no longer this request's.
  vAnswerTarget* w = window;
  const uint8_t ended = code;
  cancelled = 1;
  if (!transport || !transport->isBusy()) {
    release();
  } else {
    window = nullptr;
    draining = true;
    bridge->setStopped(true);
    if (source->isLocalBase()) transport->cancel(0);
  }
  if (w) w->onNotify(ended, nullptr);
}

void vRequestChannel::stop(int32_t argument) {
  if (transport) transport->cancel(argument);
  vAnswerTarget* w = window;
  const uint8_t ended = code;
  cancelled = 1;
  release();
  if (w) w->onNotify(ended, nullptr);
}

void vRequestChannel::showProgress(int32_t position, int32_t total) {
  if (progress && window && !cancelled) source->shell().stepProgress(window, position, total);
}

void vRequestChannel::endProgress() {
  if (progress && window && !cancelled) source->shell().endProgress(window);
}

void vRequestChannel::notify(const void* value) {
  if (window && !cancelled) window->onNotify(code, value);
}

void vRequestChannel::failWith(uint32_t status, const char* text) {
  if (isError()) return;
  // The dispatcher's refusals (no right, a bad request, the base busy, a
  // request only the program itself may send) arrive as a bare code: their
  // message names the request and the module, which this channel knows.
  if (!text && status >= erNoRight && status <= erInProcessOnly) {
    const vsProtocolRow* row = vsFindProtocol(int32_t(code));
    setError(status, row ? row->name : "", moduleId);
    return;
  }
  setError(status, text);
}

int32_t vRequestChannel::onMessage(vClient* from, vStatus* report) {
  std::unique_ptr<vStatus> owned(report);
  if (!transport) return 0;
  // The first report after a cancel while the transport worked releases
  // the channel; the window heard of the end when it was cancelled.
  if (draining) {
    transport->cancel(0);
    release();
    return 0;
  }
  // Reports for a channel no window waits on belong to a request that has
  // ended or was cancelled: dropped.
  if (!window || cancelled) return 0;
  if (!report) return 0;
  switch (report->getCode()) {
    case CLIENT_CONNECTED:
      // The outcome of the connection is in the transport's status; its
      // worker has ended before the status is read.
      for (int i = 0; i < 200 && transport->isBusy(); ++i) vSleep(5);
      if (transport->status && transport->status->isError()) copyError(*transport->status);
      run();
      break;
    case ANSWER_BEGIN:
      expected = report->getValue();
      break;
    case ANSWER_ITEM:
      onAnswerItem(owned.release());
      if (!cancelled && window) {
        showProgress(answer->getCount(), expected);
        if (source->shell().escapeHeld()) window->onStopCommand();
      }
      break;
    case ANSWER_DONE:
      // A shaped answer's end carries the raw items: those are the answer
      // the cache may keep, never the objects the window was handed.
      if (auto* raw = dynamic_cast<vRawAnswer*>(report)) {
        std::unique_ptr<vPrmList> list = raw->takeList();
        if (list) answer = std::move(list);
      }
      onDone(report->getValue());
      break;
    case ANSWER_FAILED:
      failWith(uint32_t(report->getValue()) & 0x7FFFFFFFu, nullptr);
      if (!isError()) setError(erServe, source->getName().c_str(), code);
      onFailed();
      break;
    default:
      break;
  }
  return cancelled ? 0 : 1;
}

void vRequestChannel::onAnswerItem(vStatus* report) {
  std::unique_ptr<vStatus> owned(report);
  auto* a = dynamic_cast<vAnswer*>(report);
  std::unique_ptr<vPrm> item(a ? a->takeItem() : nullptr);
  if (cancelled || !item) return;
  ++received;
  switch (code) {
    case RQ_GETMODULELIST:
      answer->add(item.release());
      if (answer->getCount() != expected) break;
      if (source->storeModuleList(*answer) && transport) {
        source->applyModuleStates(transport->sessionList);
        if (window) window->onModulesAdded(source->getName());
      } else if (source->isError()) {
        copyError(*source);
        source->onChannelEvent(ANSWER_FAILED, this);
      }
      notify(source);
      break;
    case RQ_GETSERVERTIME:
      source->setServerTime(uint32_t(item->getInt()));
      break;
    case RQ_READUSERS:
      answer->add(item.release());
      if (answer->getCount() == expected) {
        answer->seek(0);
        auto* stream = new vMemStream(4096, 4096);
        answer->extractStream(stream);
        stream->seek(0);
        if (window)
          window->onStream(code, stream);
        else
          delete stream;
      }
      break;
    case RQ_GETMODULEPORTIONINFO:
      answer->add(item.release());
      if (answer->getCount() == expected) source->setModuleChanges(*answer);
      break;
    default: {
      if (const vAnswerRoutine* routine = vFindAnswerRoutine(code);
          routine && routine->makeShaper) {
        // A shaped item (an object's handle): only the window sees it; an
        // object it does not take goes with the report.
        notify(item.get());
        break;
      }
      vPrm* kept = item.release();
      answer->add(kept);
      notify(kept);
      break;
    }
  }
}

void vRequestChannel::onDone(int32_t value) {
  endProgress();
  // A result word with the top bit is a refusal, never an empty answer.
  if (value < 0) {
    failWith(uint32_t(value) & 0x7FFFFFFFu, nullptr);
    onFailed();
    return;
  }
  // Fewer items than announced: the answer was cut (a reply timed out or
  // the transport stopped); it must not pass, or be cached, as complete.
  const vAnswerRoutine* routine = vFindAnswerRoutine(code);
  if (received < expected && !(routine && routine->makeShaper)) {
    failWith(erNetReceive, source->getName().c_str());
    onFailed();
    return;
  }
  if (value != 0) {
    source->onChannelEvent(ANSWER_DONE, this);
    return;
  }
  if (deliverCachedAnswer()) source->onChannelEvent(CLIENT_CONNECTED, this);
}

void vRequestChannel::onFailed() {
  endProgress();
  const uint32_t status = getCode();
  if (status == erUserBreak) {
    clearError();
    transport->cancel(0);
    source->onChannelEvent(ANSWER_DONE, this);
  } else if (source->getType() == dsFolderSource) {
    transport->cancel(0);
    source->onChannelEvent(ANSWER_FAILED, this);
  } else if (!source->isLocalBase() && retries < maxRetries && received == 0) {
    retry();
  } else if (status >= erNetReceive && status <= erTcpInit && isFileTransfer(code)) {
    retry();
  } else {
    transport->cancel(0);
    source->onChannelEvent(ANSWER_FAILED, this);
  }
}

bool vRequestChannel::deliverCachedAnswer() {
  if (!cachedAnswer) return true;
  if (code == RQ_GETMODULELIST) {
    notify(source);
    return true;
  }
  const vAnswerRoutine* routine = vFindAnswerRoutine(code);
  if (routine && routine->deliverCached) {
    answer = std::make_unique<vPrmList>(cachedAnswer.get());
    expected = answer->getCount();
    delivering = 1;
    routine->deliverCached(*this, std::move(cachedAnswer));
    return false;
  }
  answer = std::make_unique<vPrmList>(cachedAnswer.get());
  expected = answer->getCount();
  for (int32_t i = 0; i < cachedAnswer->getCount() && window; ++i) {
    showProgress(i + 1, expected);
    if (cancelled) break;
    notify(cachedAnswer->getPrm(i));
  }
  endProgress();
  return true;
}

void vRequestChannel::sendToWindow(const vPrm* item) {
  if (!cancelled) notify(item);
}

void vRequestChannel::endCachedDelivery() {
  if (!delivering) return;
  delivering = 0;
  if (cancelled || !window) return;
  endProgress();
  source->onChannelEvent(CLIENT_CONNECTED, this);
}

void vRequestChannel::markChanged(int32_t id) {
  if (transport) transport->markChanged(id);
}

void vRequestChannel::markAllChanged() {
  if (transport) transport->markAllChanged();
}
