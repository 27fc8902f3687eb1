// The page "Индексация": the state of a module's indexes as the module
// reports it, and the jobs that build the indexes or unload the
// dictionaries.
#pragma once

#include "admin/vwxadminpage.h"
#include "connect/vclient.h"

class wxButton;
class wxStaticText;

class CIndexPage : public CAdminPage, public vAnswerTarget {
 public:
  explicit CIndexPage(CModuleAdminSheet& sheet);
  ~CIndexPage() override;

  void onModuleChanged() override;
  int32_t queueJobs() override;
  // "Выгрузить словари".
  int32_t queueUnload();
  // The summary's answer.
  void onNotify(uint32_t code, const void* value) override;

  wxStaticText* summaryText() const { return summary; }

 private:
  wxStaticText* summary = nullptr;
  wxButton* unload = nullptr;
  vString text;
};
