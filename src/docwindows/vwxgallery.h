// The module's picture gallery window ("Галерея рисунков"): a folder tree of
// the module's pictures with their documents' count and date, fetched from
// the module. In mode 1 the user chooses a picture (or a picture file) for
// the edited text; in mode 4 an administrator renames, moves (by dragging),
// deletes and adds folders and pictures and the gallery is stored on OK.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

class vDocTextEditView;
class vInfoModule;
class vsGalary;
class vsGalaryItem;
class wxDialog;
class wxWindow;

enum vGalleryMode : int32_t { galleryChoose = 1, galleryChooseFolder = 2, galleryAdminister = 4 };

// Modal over parent. Mode 1: true with the chosen picture's source
// ("/<module>/<key>", or a picture file's path) in source. Mode 4: true when
// the gallery was stored.
bool vShowModuleGallery(wxWindow* parent, vInfoModule* module, vGalleryMode mode, vString& source);
// Mode 2: a folder of the caller's gallery (its folders only, not fetched
// again); true with the chosen folder.
bool vChooseGalleryFolder(wxWindow* parent, vInfoModule* module, vsGalary& gallery,
                          vsGalaryItem*& folder);
// The dialog itself, not shown yet (the gallery's pictures of it); mode 2
// shows the folders of gallery.
wxDialog* vNewModuleGallery(wxWindow* parent, vInfoModule* module, vGalleryMode mode,
                            vsGalary* gallery = nullptr);

// "Свойства рисунка..." / "Свойства вставки..." (Alt+Enter) of the element
// at the caret: a picture's name, gallery folder and key; an insert's file
// and label (changed in an editable text) and whether it is the document's
// text. False when the caret is on neither.
bool vShowElementProperties(wxWindow* parent, vDocTextEditView& view);
// The two dialogs of it, not shown yet: a picture of source ("/<module>/
// <key>" or a file's path) and an insert (file name, label, whether the
// label may change, whether it is the document's text).
wxDialog* vNewPictureProperties(wxWindow* parent, const vString& source);
wxDialog* vNewInsertProperties(wxWindow* parent, const vString& fileName, const vString& label,
                               bool editable, bool asText);
