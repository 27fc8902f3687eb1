// Small requests of the dispatcher: the service's time (code 36) and the
// conversion of a plain text by the external document converter (code 28).
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string>

#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"
#include "service/vdatasocket.h"
#include "service/vsprocess.h"
#include "storage/vsmodulebase.h"

namespace {

// How long the converter may run.
constexpr uint32_t kConverterTimeLimitMs = 60000;

std::mutex converterFolderLock;
vString converterFolder; // empty: the program's folder

// The mode letter the converter gets for a module.
char converterMode(int32_t moduleId) {
  switch (moduleId) {
    case 2:
      return 'L';
    case 3:
      return 'C';
    case 4:
      return 'F';
    case 5:
      return 'N';
    default:
      return 'D';
  }
}

vString folderOfConverter() {
  {
    std::lock_guard<std::mutex> guard(converterFolderLock);
    if (!converterFolder.isEmpty()) return converterFolder;
  }
  vString folder = vGetProgramPath();
  folder = folder.getDirectory();
  folder.removeTrailingSeparator();
  return folder;
}

} // namespace

void vsSetConverterFolder(const char* folder) {
  std::lock_guard<std::mutex> guard(converterFolderLock);
  converterFolder.assign(folder ? folder : "");
  converterFolder.removeTrailingSeparator();
}

int32_t vDataSocket::getServerTime(vPrmList* output) {
  vDateTime now;
  now.setNow();
  output->add(new vPrm(int32_t(now.getSeconds())));
  return 1;
}

int32_t vDataSocket::convertDocument(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModuleBase* base = vsModuleBase::instance();
  if (base == nullptr || base->findModule(moduleId) == nullptr) return 0;

  // A folder of this request alone: no other request or user can put files
  // where the converter reads and writes.
  vString pattern = vGetTempFolder();
  pattern.removeTrailingSeparator();
  pattern.append("/vlaw-convert-XXXXXX");
  std::string folder(pattern.c_str());
  if (mkdtemp(folder.data()) == nullptr) {
    setError(erFileWrite, pattern.c_str());
    return 0;
  }
  const std::string text = folder + "/temp.txt";
  const std::string html = folder + "/temp.htm";
  const std::string log = folder + "/zunConv.log";

  // The text to convert: the chunked stream of item 0, when sent.
  {
    vFileStream out;
    if (!out.openWrite(text.c_str())) {
      copyError(out);
      return 0;
    }
    if (input != nullptr && input->getCount() > 0) {
      vPrmList items(input);
      items.seek(0);
      if (items.getPrm(0)->getType() != vPrm::typeInt || !items.extractStream(&out)) {
        setError(erBadRequest, "RQ_CONVERTDOCUMENT");
        return 0;
      }
    }
    out.close();
  }

  vString program = folderOfConverter();
  program.append("/zunConv");
  runProcessAndWait(program.c_str(), folder.c_str(),
                    {std::string(1, converterMode(moduleId)), "/file", text, html},
                    kConverterTimeLimitMs);

  output->add(new vPrm(int32_t(1)));
  output->add(new vPrm(log.c_str()));
  vFileStream converted;
  if (converted.openRead(html.c_str())) {
    output->appendStream(&converted);
    converted.close();
  }
  vRemoveFile(text.c_str());
  vRemoveFile(html.c_str());
  vRemoveFolder(folder.c_str()); // kept while the log is in it
  return 1;
}
