#include "admin/vpagejobs.h"

#include "foundation/vprm.h"

vString vLoadFilesText(const std::vector<vString>& chosen) {
  vString text;
  for (const vString& path : chosen) {
    vString next(path);
    next.append(";");
    next.append(text);
    text = next;
  }
  return text;
}

int32_t vCountLoadFiles(const vString& text) {
  int32_t count = 0;
  bool inPiece = false;
  for (const char* p = text.c_str(); *p; ++p) {
    if (*p == ';') {
      inPiece = false;
    } else if (!inPiece) {
      inPiece = true;
      ++count;
    }
  }
  return count;
}

std::unique_ptr<CAdminJob> vMakeLoadJob(vInfoModule* module, const vString& files, int32_t listMode,
                                        int32_t options, bool runAfter) {
  auto data = std::make_unique<vPrmList>();
  data->add(new vPrm(files));
  data->add(new vPrm(listMode));
  data->add(new vPrm(options));
  return std::make_unique<CAdminJob>(jkLoad, std::move(data), module, runAfter);
}

std::unique_ptr<CAdminJob> vMakeIndexJob(vInfoModule* module, bool unload, bool runAfter) {
  if (unload)
    return std::make_unique<CAdminJob>(jkIndex, std::make_unique<vPrmList>(), module, runAfter);
  return std::make_unique<CAdminJob>(jkIndex, module, runAfter);
}

vString vAppendSummary(const vString& text, const char* line) {
  vString out(text);
  out.appendChar('\n');
  out.append(line);
  return out;
}
