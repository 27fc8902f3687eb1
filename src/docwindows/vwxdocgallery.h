// The dialogs that store a module document's pictures and inserts when it is
// saved, and the picture dialog of the module's gallery:
//   - "Галерея рисунков" (the document's gallery): the text's pictures from
//     outside the module, each with the gallery folder that receives it and
//     its status, stored with the gallery's checksum as it was fetched;
//   - "Статус рисунка": one picture added to the gallery or left a file;
//   - "Сохранение вставок": the inserts to store (or a silent store of the
//     text's own original file);
//   - "Рисунок : <key>": one gallery picture shown, exported to a file (with
//     the module's copy right), replaced by a file, stored on OK.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/vstring.h"

class vDocGalleryStore;
class vInfoModule;
class vInsertsStore;
class vsGalaryItem;
class vsGalaryPicture;
class wxDialog;
class wxWindow;

// Modal over parent; true when the pictures chosen were stored (or none was
// chosen). The store's pictures and gallery are the dialog's to change.
bool vShowDocGallery(wxWindow* parent, vInfoModule* module, vDocGalleryStore& store);
// Modal over parent (silent: never shown, the store starts at once); true
// when the inserts marked were stored.
bool vShowInsertsSave(wxWindow* parent, vInfoModule* module, vInsertsStore& store, bool silent);
// The picture dialog of a gallery picture, modal. documents: opens the list
// of the documents that show it (none: a new document list window of the
// main window, kind 103).
using vPictureDocuments = std::function<void(vInfoModule* module, vsGalaryItem* picture)>;
void vShowPictureDialog(wxWindow* parent, vInfoModule* module, vsGalaryItem* picture,
                        const vPictureDocuments& documents = nullptr);

// The dialogs themselves, not shown yet (the gallery's pictures of them).
wxDialog* vNewDocGallery(wxWindow* parent, vInfoModule* module, vDocGalleryStore& store);
wxDialog* vNewPictureStatus(wxWindow* parent, const vString& moduleName, vsGalaryPicture* item,
                            vsGalaryItem* root);
wxDialog* vNewPictureDialog(wxWindow* parent, vInfoModule* module, vsGalaryItem* picture,
                            const vPictureDocuments& documents = nullptr);
wxDialog* vNewInsertsSave(wxWindow* parent, vInfoModule* module, vInsertsStore& store);
