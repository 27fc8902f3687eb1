// The options sheet "Настройки" and its windows: six pages made when first
// shown ("Оформление", "Экспорт", "Интернет", "Печать", "Старт/Окна",
// "Администратор"), the header/footer editor of the print page and the
// previews that draw the page header and footer. What the pages decide is in
// voptionsmodel.h; the windows copy their controls into the models before
// "OK" and show what the models hold.
#pragma once

#include <array>
#include <memory>

#include <wx/propdlg.h>

#include "shell/voptionsmodel.h"
#include "shell/vwxdatetime.h"

class vIniFile;
class wxTextCtrl;

class COptionsPropertySheet : public wxPropertySheetDialog {
 public:
  // The sheet over the settings object and the view settings; relative
  // export folders go under workFolder. startPage: the page shown first.
  // box: where a page's refusal is said (none: the program's box).
  COptionsPropertySheet(wxWindow* parent, int startPage, CAppSettings& settings,
                        vViewSettings& view, const vString& workFolder, vMessageBox box = {});
  ~COptionsPropertySheet() override;

  // Whether a page's window was made (only those are applied).
  bool pageCreated(int page) const { return models[size_t(page)] != nullptr; }
  // Makes a page's contents (the sheet does it when the page is shown).
  void createPage(int page);
  wxWindow* page(int index) const;
  int currentPage() const;
  void showPage(int index);
  // "OK": the controls into the models, the models into the settings; false
  // (the sheet stays on the failing page) when a page refuses.
  bool applyPages();

  template <class Model>
  Model* model(int page) const {
    return static_cast<Model*>(models[size_t(page)].get());
  }

 private:
  class Page;
  void buildColour(Page* page);
  void buildExport(Page* page);
  void buildInternet(Page* page);
  void buildPrint(Page* page);
  void buildStart(Page* page);
  void buildAdmin(Page* page);

  CAppSettings& settings;
  vViewSettings& view;
  vString workFolder;
  vMessageBox box;
  std::array<Page*, opPageCount> pages{};
  std::array<std::unique_ptr<vOptionsPageModel>, opPageCount> models;
};

// The main frame's command "Настройки...": the sheet at startPage over the
// frame's settings (the view settings are made from the profile when no
// window has made them yet). wxID_OK or wxID_CANCEL.
int RunOptionsSheet(wxWindow* parent, int startPage, CAppSettings& settings, vIniFile& profile);
// Writes the view settings back into the profile when RunOptionsSheet made
// them (the main frame's closing calls it).
void SaveOptionsViewSettings(vIniFile& profile);
// The view settings (styles, colours, scale) read from the profile, when
// the program has none yet: the frame does it as it opens, so that texts
// show in the user's styles and the zoom acts from the first document.
void LoadOptionsViewSettings(vIniFile& profile);
