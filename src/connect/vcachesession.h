// The answer cache of a remote data source: a session of the local request
// service that answers requests from the cache modules (the remote modules'
// copies in the user's cache folder) and stores what the server sent. Only
// complete answers are stored: the channel hands over an answer only once
// the transport has reported it done with every announced item.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/vprm.h"
#include "foundation/vstatus.h"

class vDataSocket;
class vDataSource;

class vCacheSession : public vStatus {
 public:
  explicit vCacheSession(vDataSource* source);
  ~vCacheSession() override;
  vCacheSession(const vCacheSession&) = delete;
  vCacheSession& operator=(const vCacheSession&) = delete;

  // A new answer list, or null when nothing is cached (or the cache fails).
  vPrmList* answerFromCache(uint32_t code, int32_t moduleId, const vPrmList* request);
  bool saveAnswer(uint32_t code, int32_t moduleId, const vPrmList* request, const vPrmList* answer);
  bool isPrepared() const { return (flags & preparedFlag) != 0; }

 private:
  static constexpr uint16_t preparedFlag = 1;
  bool prepare();
  vPrmList* moduleListAnswer();

  uint16_t flags = 0;
  std::unique_ptr<vDataSocket> session;
  vDataSource* source;
  // The cache session's own rights: every right on every module of the
  // source (the cache belongs to the workstation, not to a login).
  vPrmList rights;
};
