/*
 * Carries a user list from a data source to the users dialog's core and back. open sends the read
 * request, onStream keeps the stream that arrives, and the closing onNotify lets the users core
 * read it; ok writes into that same stream and sends its bytes, and onNotify then reports the
 * outcome to the host. The menu part lists the sources whose users can be edited.
 */
#include "admin/vserveruserscore.h"

#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"

std::string vServerUsersCaption(vDataSource& source) {
  if (source.isLocalBase()) return "Пользователи";
  return "Пользователи сервера : \"" + vFromCp1251(source.getName().c_str()) + "\"";
}

bool vSourceOffersUsers(vDataSource& source) {
  const int32_t type = source.getType();
  return (type == dsLocalBase || type == dsRemoteServer) && source.getStateWord() != 0 &&
         source.getCount() > 0;
}

vServerUsersCore::vServerUsersCore(vDataSource& source, vUsersDlgCore& usersCore, Host h)
    : dataSource(source), users(usersCore), host(std::move(h)) {}

vServerUsersCore::~vServerUsersCore() {
  // Requests are cancelled first so that no answer reaches a dying object. The users core outlives
  // this one and must not keep a pointer to the stream freed with it.
  cancelWindowRequests(this);
  users.setStream(nullptr);
}

bool vServerUsersCore::open() {
  return dataSource.sendRequest(RQ_READUSERS, 0, nullptr, this, 0);
}

bool vServerUsersCore::ok(vString& error) {
  error.clear();
  // Refused with an empty error while no list has arrived or an earlier write is still unanswered.
  if (!received || writing) return false;
  if (!users.write(error)) return false;
  received->seek(0, 0);
  auto* record = new vPrmList;
  record->appendStream(received.get());
  sendResult = 0;
  // Set before sending, so that an answer delivered during the call can clear it.
  writing = true;
  if (dataSource.sendRequest(RQ_WRITEUSERS, 0, record, this, 0)) return true;
  writing = false;
  if (dataSource.isError()) dataSource.getErrorText(error);
  return false;
}

void vServerUsersCore::onStream(uint32_t code, vMemStream* stream) {
  if (code != RQ_READUSERS) {
    delete stream;
    return;
  }
  received.reset(stream);
}

// A non-null value carries a result and a null one ends the answer. As ok sets sendResult to 0, a
// write that ends without a result is reported as not stored.
void vServerUsersCore::onNotify(uint32_t code, const void* value) {
  if (code == RQ_WRITEUSERS) {
    if (value) {
      sendResult = static_cast<const vPrm*>(value)->getInt();
      return;
    }
    writing = false;
    if (host.written) host.written(sendResult != 0);
    return;
  }
  if (code != RQ_READUSERS || value) return;
  // The end of the answer: the list, when one came.
  if (!received) return;
  users.setStream(received.get());
  vString error;
  const bool read = users.read();
  if (!read) {
    received->getErrorText(error);
    if (error.isEmpty()) error.assign(vToCp1251("Список пользователей не прочитан.").c_str());
  }
  if (host.listRead) host.listRead(read, error);
}

void vUsersMenu::build(vDataSourceList& sources) {
  entries.clear();
  for (int32_t i = 0; i < sources.getCount(); ++i) {
    vDataSource* s = sources.source(i);
    if (!s || !vSourceOffersUsers(*s)) continue;
    vUsersMenuItem item;
    // Built from the source's index, not the item's position: if only sources 0 and 2 qualify, the
    // commands are 18000 and 18002.
    item.command = firstCommand + i;
    item.source = s;
    item.text = s->getName();
    entries.push_back(item);
  }
}

vDataSource* vUsersMenu::find(int32_t command) const {
  for (const vUsersMenuItem& item : entries)
    if (item.command == command) return item.source;
  return nullptr;
}
