// The request dispatcher of the session: vDataSocket::serveRequest and the
// handlers that live inside it (the module list).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vfileversion.h"
#include "foundation/vhostpath.h"
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

constexpr uint32_t kFailed = 0x80000000u;
// The kind of session that also sees composite modules in the module list.
constexpr int32_t kCompositeKind = 3;

// True when the leading items of input have the types of shape ('i' integer,
// 't' text, 'b' binary).
bool inputFits(const char* shape, const vPrmList* input) {
  if (shape == nullptr) return true;
  const int32_t need = int32_t(std::strlen(shape));
  if (input == nullptr || input->getCount() < need) return false;
  for (int32_t i = 0; i < need; ++i) {
    const uint8_t type = input->getPrm(i)->getType();
    const char want = shape[i];
    if ((want == 'i' && type != vPrm::typeInt) || (want == 't' && type != vPrm::typeText) ||
        (want == 'b' && type != vPrm::typeBinary))
      return false;
  }
  return true;
}

// The integer item at index that carries a handle; 0 when there is none.
int32_t handleAt(const vPrmList* input, int32_t index) {
  if (input == nullptr || index < 0 || index >= input->getCount()) return 0;
  const vPrm* item = input->getPrm(index);
  return item->getType() == vPrm::typeInt ? item->getInt() : 0;
}

} // namespace

bool vDataSocket::admitRequest(const vsProtocolRow& row, int32_t moduleId, const vPrmList* input) {
  if (row.right != vsRightNone && getModuleRights(moduleId, row.right) != row.right) {
    setError(erNoRight, row.name, moduleId);
    return false;
  }
  if (!remote) return true;
  // Handles name objects of this process; a remote caller has none to name
  // (only those the server registered itself for it).
  const int32_t count = input ? input->getCount() : 0;
  const auto foreign = [this](int32_t handle) {
    return handle != 0 &&
           std::find(ownHandles.begin(), ownHandles.end(), uint32_t(handle)) == ownHandles.end();
  };
  bool handles = (row.handles & vsHandleLast) && foreign(handleAt(input, count - 1));
  for (int32_t i = 2; !handles && (row.handles & vsHandleItem2) && i < count - 1; ++i)
    handles = foreign(handleAt(input, i));
  if (row.inProcessOnly || handles) {
    setError(erInProcessOnly, row.name);
    return false;
  }
  return true;
}

void vDataSocket::runHandler(const vsProtocolRow* row, const vsRequest& request, bool& locked) {
  // A code the service does not answer answers nothing.
  const vsRequestHandler handler = row != nullptr ? vsFindHandler(row->code) : nullptr;
  if (handler == nullptr) return;
  if (!inputFits(row->input, request.input)) {
    setError(erBadRequest, row->name);
    return;
  }
  if (row->lock != vsLockMode::released) {
    handler(*this, request);
    return;
  }
  // Other sessions are served while the handler runs; it takes the lock
  // itself where it touches the modules.
  unlockBaseRead();
  locked = false;
  try {
    handler(*this, request);
  } catch (...) {
    vLogFormat(5, "Exception at vDataSocket::%s. Continue...", row->name);
  }
  vString again("Endof ");
  again.append(row->name);
  locked = lockBaseRead(again.c_str()) != 0;
}

int32_t vDataSocket::serveRequest(int32_t moduleId, int32_t codeWord, const vPrmList* input,
                                  vPrmList* output, int32_t& result) {
  vsSessionScope current(this);
  clearError();
  const int32_t code = codeWord & 0xFF;
  vPrmList none;
  if (input == nullptr) input = &none;
  vPrmList discarded;
  if (output == nullptr) output = &discarded;
  const vsProtocolRow* row = vsFindRequest(code);
  const vsRequest request{moduleId, code, input, output};

  if (row != nullptr && !admitRequest(*row, moduleId, input)) {
    result = int32_t(getCode() | kFailed);
    return 0;
  }

  // Requests answered without the module check.
  if (row != nullptr && (row->lock == vsLockMode::none || row->lock == vsLockMode::own)) {
    bool locked = false;
    if (row->lock == vsLockMode::own && !(locked = lockBaseRead(row->name) != 0)) {
      setError(erBaseLockTimeout, row->name);
    } else {
      try {
        runHandler(row, request, locked);
      } catch (...) {
        vLog("Exception at vDataSocket::serveRequest. Continue...", 5);
      }
    }
    if (locked) unlockBaseRead();
    result = isError() ? int32_t(getCode() | kFailed) : 1;
    return isError() ? 0 : 1;
  }

  // The document filters of the module; their searches come back through
  // this function, each under the lock on its own. A filter whose search
  // failed lets no document pass, so its failure is not this request's.
  refreshModule(moduleId);
  clearError();

  vString operation;
  operation.format("serveRequest=%d", code);
  vLog(operation.c_str(), 9);
  bool locked = lockBaseRead(operation.c_str()) != 0;
  if (!locked) {
    output->add(new vPrm(int32_t(0)));
    setError(erBaseLockTimeout, operation.c_str());
    result = int32_t(getCode() | kFailed);
    return 0;
  }
  try {
    if (!checkModule(moduleId, row == nullptr || !(row->effects & vsNoDatabase))) {
      result = int32_t(getCode() | kFailed);
      unlockBaseRead();
      return 0;
    }
    const int32_t cached = result;
    runHandler(row, request, locked);
    if (cached != 0 && int32_t(output->checksum()) == cached) {
      output->deleteAll();
      result = 0;
    } else {
      result = 1;
    }
    if (isError()) {
      vString text;
      getErrorText(text);
      if (vsModuleBase* base = vsModuleBase::instance()) base->setError(erServe, text.c_str(), 0);
      result = int32_t(getCode() | kFailed);
    }
  } catch (...) {
    vLog("Exception at vDataSocket::serveRequest. Continue...", 5);
  }
  if (locked) unlockBaseRead();
  return isError() ? 0 : 1;
}

// ------------------------------------------------------------------ code 1

namespace {

// The bytes of files read again only when they changed (their identity,
// size and change times): the module list sends each module's description,
// icons and templates at every request. The workstation, the server or an
// administration tool may rewrite them at any time, also from another
// process, so each use asks the system for the file's state first; a file
// changed just before it was read is read again the next time
// (vFileVersionSettled).
class FileBytesMemo {
 public:
  // The file's bytes, or null when it cannot be read.
  std::shared_ptr<const std::string> read(const char* path) {
    const std::string host = vHostPath(path);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return nullptr;
    {
      std::lock_guard<std::mutex> guard(lock);
      auto it = entries.find(host);
      if (it != entries.end() && it->second.settled && vSameFileVersion(it->second.st, st))
        return it->second.bytes;
    }
    // The state kept is the one of the file opened, taken before it is
    // read: a change made while it is read shows at the next request.
    vFileStream file;
    if (!file.openRead(path) || ::fstat(file.getHandle(), &st) != 0) return nullptr;
    auto bytes = std::make_shared<std::string>();
    char chunk[16384];
    while (uint32_t n = file.readBlock(chunk, sizeof chunk)) bytes->append(chunk, n);
    std::lock_guard<std::mutex> guard(lock);
    Entry& e = entries[host];
    e.st = st;
    e.bytes = bytes;
    e.settled = vFileVersionSettled(st);
    return bytes;
  }

 private:
  struct Entry {
    struct stat st {};
    bool settled = false;
    std::shared_ptr<const std::string> bytes;
  };
  std::mutex lock;
  std::map<std::string, Entry> entries;
};

FileBytesMemo& fileBytes() {
  static FileBytesMemo* memo = new FileBytesMemo; // used until the process ends
  return *memo;
}

// Appends a file's contents as vPrmList::appendStream gives them from the
// file.
void appendBytes(vPrmList* output, const std::string& bytes) {
  vMemStream content(uint32_t(bytes.size()), 1024);
  content.writeBlock(bytes.data(), uint32_t(bytes.size()));
  content.seek(0);
  output->appendStream(&content);
}

// Appends the file's name (after the last separator) and contents; false
// when it cannot be read.
bool appendFile(vPrmList* output, const vString& path, bool withName) {
  const std::shared_ptr<const std::string> bytes = fileBytes().read(path.c_str());
  if (!bytes) return false;
  if (withName) {
    const char* slash = std::strrchr(path.c_str(), '/');
    output->add(new vPrm(slash ? slash + 1 : path.c_str()));
  }
  appendBytes(output, *bytes);
  return true;
}

// The paths of a folder's files that match a mask, the folder read again
// only when it changed (its identity and change times; a file made, removed
// or renamed in it changes them): the module list asks for each module's
// icons at every request.
class FolderFilesMemo {
 public:
  void find(const vString& folder, const char* mask, std::set<std::string>& out) {
    struct stat st {};
    const std::string key = std::string(folder.c_str()) + '\n' + mask;
    const bool known = ::stat(vHostPath(folder.c_str()).c_str(), &st) == 0;
    std::lock_guard<std::mutex> guard(lock);
    Entry& e = entries[key];
    if (!known || !e.read || !vSameFileVersion(e.st, st)) {
      e.paths.clear();
      vString pattern(folder);
      pattern.append(mask);
      vDirEnum found(pattern.c_str(), vDirEnum::kindFiles);
      while (found.next()) e.paths.insert(found.getPath().c_str());
      e.read = known;
      e.st = st;
    }
    out.insert(e.paths.begin(), e.paths.end());
  }

 private:
  struct Entry {
    bool read = false;
    struct stat st {};
    std::set<std::string> paths;
  };
  std::mutex lock;
  std::map<std::string, Entry> entries;
};

FolderFilesMemo& folderFiles() {
  static FolderFilesMemo* memo = new FolderFilesMemo; // used until the process ends
  return *memo;
}

} // namespace

int32_t vDataSocket::getModuleList(vPrmList* output) {
  vsModuleBase* base = vsModuleBase::instance();
  if (base == nullptr) return 1;
  for (int32_t i = 0; i < base->getCount(); ++i) {
    vsModule* m = base->module(i);
    if (getModuleRights(m->getId(), vsRightRead) == 0 && getAllModules() == 0) continue;
    if (m->hasInfoShare() && getKind() != kCompositeKind) continue;
    const vString& description = m->getDescriptionPath();
    const std::shared_ptr<const std::string> text = fileBytes().read(description.c_str());
    if (!text) continue;

    output->add(new vPrm(m->getId()));
    const char* slash = std::strrchr(description.c_str(), '/');
    vString name(slash ? slash + 1 : description.c_str());
    if (const char* dot = std::strrchr(name.c_str(), '.'))
      name.truncate(int32_t(dot - name.c_str()));
    name.toLower();
    output->add(new vPrm(name));
    appendBytes(output, *text);

    // Icons, the demonstration and group documents, and the templates'
    // files: each once, in byte order of their paths.
    std::set<std::string> files;
    folderFiles().find(m->getFolder(), "*.ico;demo.sdf;group.sdf", files);
    if (vsScheme* scheme = m->getScheme()) {
      for (int32_t t = 0; t < scheme->getCount(); ++t) {
        vString file = scheme->item(t)->getFileName();
        if (!file.isEmpty()) files.insert(file.c_str());
      }
    }
    for (const std::string& path : files) appendFile(output, vString(path.c_str()), true);
  }
  return 1;
}
