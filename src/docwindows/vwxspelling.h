// The spelling windows of an edited text: the check dialog ("Проверка
// орфографии") that shows a word no dictionary holds, with its paragraph and
// variants, and the dictionaries dialog ("Настройка словарей") over a
// document window's dictionary set. vRunSpelling runs a whole check over an edit
// view (vspellrun.h), one undo step per changed paragraph.
#pragma once

#include <cstdint>
#include <functional>

#include "docwindows/vspelldict.h"
#include "docwindows/vspellrun.h"

class vDocTextEditView;
class wxButton;
class wxDialog;
class wxWindow;

// The check dialog, modal over parent: one of the vSpellAnswer values, with
// the chosen variant or the edited paragraph in text.
int32_t vShowSpellDialog(wxWindow* parent, const vSpellContext& context,
                         const vSpellVariants& variants, vString& text);
// The dictionaries dialog, modal over parent; the set takes the choices on OK.
void vShowSpellDictionaries(wxWindow* parent, vSpellDictionaries& set);
// A whole run over the view's text from its caret with the dictionaries of
// set; changed runs after the text changed (the window lays it out and
// repaints it).
void vRunSpelling(wxWindow* parent, vSpellDictionaries& set, vDocTextEditView& view,
                  const std::function<void()>& changed);

// The dialogs themselves, not shown yet (the gallery's pictures of them).
wxDialog* vNewSpellDialog(wxWindow* parent, const vSpellContext& context,
                          const vSpellVariants& variants);
wxDialog* vNewSpellDictionariesDialog(wxWindow* parent, vSpellDictionaries& set);

// A dialog's "Отмена" (or "Закрыть") with an id of ours, which Escape
// presses too, ending the dialog with answer: a stock button would show the
// toolkit's label, which follows the desktop's language, not the program's.
constexpr int kDialogCancelId = 5990;
wxButton* vDialogCancelButton(wxDialog* dialog, const char* label, int answer);
