// The users of one data source: the local module base keeps them in its
// central file, a document server in a file of its own. The server users
// dialog's core reads the source's list with request 45 (RQ_READUSERS), lets
// the users dialog's core edit it, and sends it back with request 44
// (RQ_WRITEUSERS); the dialog stays open until the source has stored it.
// It also builds the "Пользователи" submenu of "Сервис": one item per data
// source whose session is a super user's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "admin/vusersdlgcore.h"
#include "connect/vclient.h"
#include "foundation/vstring.h"

class vDataSource;
class vDataSourceList;
class vMemStream;

// The caption of the dialog: "Пользователи" for the local module base, else
// "Пользователи сервера : \"%s\"" with the source's display name (UTF-8).
std::string vServerUsersCaption(vDataSource& source);

// A data source may have its users edited: the local module base or a
// document server, answered (its user word, not 0 for a super user of the
// source), with at least one module.
bool vSourceOffersUsers(vDataSource& source);

class vServerUsersCore : public vAnswerTarget {
 public:
  // What the dialog is told.
  struct Host {
    // The list arrived and was read (ok), or could not be read: error
    // holds the stream's text (1251).
    std::function<void(bool ok, const vString& error)> listRead;
    // The answer to 44 ended: stored or not (the data source has shown
    // why not).
    std::function<void(bool stored)> written;
  };

  vServerUsersCore(vDataSource& source, vUsersDlgCore& users, Host host);
  // Cancels what is still under way: nothing arrives after it.
  ~vServerUsersCore() override;

  // Sends request 45; false when it cannot be sent.
  bool open();
  // OK: the list into the stream, its bytes as request 44. False with the
  // error's text when the list cannot be written or the request not sent.
  bool ok(vString& error);
  bool sending() const { return writing; }
  vDataSource& source() { return dataSource; }

  // vAnswerTarget
  void onNotify(uint32_t code, const void* value) override;
  void onStream(uint32_t code, vMemStream* stream) override;

 private:
  vDataSource& dataSource;
  vUsersDlgCore& users;
  Host host;
  std::unique_ptr<vMemStream> received;
  int32_t sendResult = 0;
  bool writing = false;
};

// The "Пользователи" submenu: its items, each a data source and its command
// id (cmUsersFirst + the source's index in the data-source list).
struct vUsersMenuItem {
  int32_t command = 0;
  vDataSource* source = nullptr;
  vString text; // the source's display name (1251)
};

class vUsersMenu {
 public:
  static constexpr int32_t firstCommand = 18000;
  // The items of the sources that offer their users.
  void build(vDataSourceList& sources);
  const std::vector<vUsersMenuItem>& items() const { return entries; }
  // The source of an item's command, or null.
  vDataSource* find(int32_t command) const;

 private:
  std::vector<vUsersMenuItem> entries;
};
