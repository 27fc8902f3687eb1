// The card pane of a document window in edit mode: the card editor
// (CVCardView) laid over the window's card pane and given the card of the
// window's current history entry; its changes mark the card pane modified.
// The document window asks for it whenever a pane becomes current; whoever
// saves the card finds the editor with vCardViewOf and calls storeValues
// first.
#pragma once

class CDocPane;
class CVCardView;
class CrutoWnd;
class wxWindow;

// In edit mode, on the card pane of an entry that holds a card: the card
// editor over the pane (made once; mode 16 for a multi-card edit, else 15).
// Null when the pane is not such a pane or the entry has no card yet.
CVCardView* vAttachCardView(CDocPane* pane, CrutoWnd& window);
// The card editor over a pane, or null.
CVCardView* vCardViewOf(wxWindow* pane);
