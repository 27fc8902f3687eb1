// The module design wizard without windows: a user designs a module of the
// local module base (identity, card fields, search pages, link types), or
// edits the description (".mdf") of an existing one.
//
// A new design starts from the built-in description below, copied into a
// private file of the process's temporary folder for the run and deleted
// after it. The working module (vInfoModule) is built on that file or on the
// opened description; the pages change it in memory and the finish writes
// the description (code page 866, CR LF, through a temporary file and a
// rename), registers a new module with the local base, gives its creator
// every right on it and makes it current; an edited one is read again.
//
// Who may run it: a super-user of the central users' file, or a user with
// the administration right on a module of the local base.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connect/vinfomodule.h"
#include "foundation/vstring.h"
#include "searchforms/vsearchpages.h"
#include "storage/vsscheme.h"

class vDataSource;
class vDataSourceList;

// The built-in description of a new module: code page 866 bytes.
std::string_view vModuleTemplateText();

// A description opened for editing larger than this is refused.
constexpr uint32_t vMaxDescriptionSize = 1u << 20;

// The id range of designed modules (both ends excluded).
constexpr int32_t vDesignIdLow = 10000;
constexpr int32_t vDesignIdHigh = 20000;

// ---- identity page

// The first id from start up that no module has (taken) and whose folder
// "<workFolder>module<id>" holds no "*.mdf".
int32_t vProposeModuleId(int32_t start, const std::function<bool(int32_t)>& taken,
                         const vString& workFolder);

enum vIdentityVerdict : int32_t {
  ivOk,          // go on
  ivRange,       // the id is out of range
  ivModuleThere, // the folder already holds a description
  ivIdRefused,   // a module has the id and the user does not administer it
  ivIdConfirm,   // a module has the id and the user administers it: ask
};
// The checks of "Дальше" on the identity page, in their order; creating
// only for the last three. owner(id): 0 no module has it, 1 one does and the
// user administers it, 2 one does and the user does not.
vIdentityVerdict vCheckIdentity(int32_t id, const vString& folder, bool creating,
                                const std::function<int(int32_t)>& owner);
// The message of a refusal (UTF-8); the question for ivIdConfirm.
std::string vIdentityMessage(vIdentityVerdict verdict, int32_t id, const vString& folder);
// "Ошибка создания директории ..." (UTF-8).
std::string vFolderFailedMessage(const vString& folder);
// The description's path: the folder (a separator added when missing) and
// the file name with the extension "mdf".
vString vDescriptionPathOf(const vString& folder, const vString& file);

// ---- field list page

struct vFieldListButtons {
  bool change = false, remove = false, up = false, down = false;
};
// What applies to the selected row (-1 none): fields 1 to 6 stay, and no row
// moves above the seventh place.
vFieldListButtons vFieldButtons(vsTemplate& card, int32_t row);
// A new field: number one past the last field's, id one above the largest.
std::unique_ptr<vsField> vNewDesignField(vsTemplate& card);
// Moves the row one place (delta -1 or 1) and renumbers; false when it cannot.
bool vMoveDesignField(vsTemplate& card, int32_t row, int32_t delta);

// ---- field dialog

struct vFieldTypeEntry {
  const char* label; // UTF-8
  vsFieldType type;
  bool dictionary;
};
// The type box's entries in their order.
const std::vector<vFieldTypeEntry>& vFieldTypeEntries();
// The entry of the field by its type number and dictionary (never by name).
int32_t vFieldTypeEntryOf(const vsField& field);

struct vFieldDialogView {
  bool required = false, multi = false, sortable = false, shortKey = false, fast = false,
       autoFill = false, values = false, ok = false;
};
// What the dialog shows for the entry (-1 none) and the name; a built-in
// field (id 6 or less) changes its name alone.
vFieldDialogView vFieldDialogRule(int32_t entry, bool nameEmpty, bool builtIn = false);

struct vFieldDialogState {
  vString name; // code page 1251
  int32_t entry = -1;
  bool required = false, multi = false, shortKey = false, fast = false, autoFill = false,
       sortable = false;
  std::vector<vString> values;
};
vFieldDialogState vFieldDialogStateOf(vsField& field);
// OK: writes the state into the field; false (the dialog stays) without a
// name or a type entry.
bool vApplyFieldDialog(vsField& field, const vFieldDialogState& state);

// ---- search page editor

// The page types' names in the type box, by type number (UTF-8).
const std::vector<const char*>& vPageTypeNames();

struct vQuadrantChoice {
  int32_t id = 0; // 0: the empty entry
  vString name;   // code page 1251
};
// The entries of a quadrant's box: the empty entry first (not for the top
// left), then every field of the card above id 2 and not of a text or group
// type, unless another quadrant has chosen it. chosen: the four quadrants'
// chosen ids (-1 nothing).
std::vector<vQuadrantChoice> vQuadrantChoices(vsTemplate& card, int32_t quadrant,
                                              const int32_t chosen[4]);
// OK is offered with a name, and for an ordinary page a field in a quadrant.
bool vPageEditorAccepts(const vString& name, int32_t type, const int32_t chosen[4]);
// OK: the record takes the name, the type and the quadrants' ids (the top
// left stays when nothing is chosen there; the others become -1).
void vApplyPageEditor(vModuleTemplate& page, const vString& name, int32_t type,
                      const int32_t chosen[4]);
// The tab the search window would show for the page.
vSearchTab vPreviewTab(vInfoModule* module, const vModuleTemplate& page);

// ---- link types page

struct vLinkRow {
  vString forward, back; // code page 1251
};
std::vector<vLinkRow> vReadLinkRows(vIniFile& description);

// ---- the wizard

// Whether the local base's user may design modules: a super-user, or an
// administrator of one of its modules.
bool vMayDesignModules(vDataSource* local);

class vModuleWizard {
 public:
  // Creating (path empty) or editing the description at path. local: the
  // local module base, or null. workFolder: the user's work folder with its
  // separator. Check ok() before use.
  vModuleWizard(const std::string& path, vDataSource* local, const vString& workFolder);
  ~vModuleWizard();
  vModuleWizard(const vModuleWizard&) = delete;
  vModuleWizard& operator=(const vModuleWizard&) = delete;

  bool ok() const { return module != nullptr; }
  // Why it is not (UTF-8).
  const std::string& error() const { return failure; }
  bool creating() const { return editPath.empty(); }
  vInfoModule& working() { return *module; }
  vsTemplate& card();
  vDataSource* localBase() const { return local; }

  // The identity page's first values.
  int32_t proposedId() const { return proposal; }
  vString proposedFile() const;
  vString proposedFolder() const;
  // 0 no module has the id, 1 the user administers it, 2 another's.
  int owner(int32_t id) const;
  // "Дальше" on the identity page once its checks passed: the folder is made
  // (false when it cannot be), then the module takes the identity.
  bool takeIdentity(int32_t id, const vString& name, const vString& comment, const vString& folder,
                    const vString& file);
  const vString& targetPath() const { return target; }
  int32_t moduleId() const { return newId; }

  std::vector<vLinkRow> links;

  // "Готово": writes the description, then registers or reloads the module.
  // False with the message (UTF-8) when the writing or the registration
  // failed; a failure to grant the rights is reported in warning.
  bool finish(std::string& message);
  // The module the finish registered or reloaded.
  vInfoModule* result() const { return finished; }
  std::string warning;

 private:
  bool writeDescription(std::string& message);

  std::string editPath;
  std::string templatePath;
  vDataSource* local;
  vString workFolder;
  vString target;
  int32_t proposal = 0;
  // The identity page's values, written over the description's.
  bool identityTaken = false;
  int32_t newId = 0;
  vString newName, newComment;
  std::unique_ptr<vInfoModule> module;
  vInfoModule* finished = nullptr;
  std::string failure;
};
