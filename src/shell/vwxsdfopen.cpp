#include "shell/vwxsdfopen.h"

#include <wx/aui/auibook.h>

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "shell/vwindowkinds.h"
#include "shell/vwxbaseview.h"
#include "shell/vwxmainframe.h"
#include "view/vview.h"
#include "view/vwxsdfview.h"

namespace {

// A stored document larger than this is not opened in the editor.
constexpr int32_t kMostDocument = 64 << 20;

} // namespace

void vInstallSdfEditor(CMainFrame& frame) {
  frame.kinds().registerKind(
      wkStoredDocument, "Текст документа", [&frame](const vOpenRequest& request) {
        if (request.path.empty()) return false;
        vFileStream file(-1, 65536);
        if (!file.openRead(request.path.c_str())) return false;
        const int32_t size = file.getSize();
        if (size < 0 || size > kMostDocument) return false;
        const size_t slash = request.path.find_last_of('/');
        const std::string title =
            slash == std::string::npos ? request.path : request.path.substr(slash + 1);
        auto* view = new CSdfView(frame.children());
        bool damaged = false;
        const bool read = view->openDocument(&file, true, &damaged);
        if (damaged) {
          // A cut-off file shows what could be read, read-only, so that a
          // save cannot put the part over the whole; from a file that is
          // no document nothing opens.
          vSayDamagedDocument(title, read, true);
          if (!read) {
            view->Destroy();
            return false;
          }
          if (vView* shown = view->getView()) {
            shown->setEditable(false);
            shown->setCaretMode(false);
          }
        }
        view->document().setPath(request.path);
        frame.addChild(view, wxString::FromUTF8(title));
        // The page's title shows the modified mark.
        view->document().onModifiedChanged = [&frame, view](bool) {
          const int page = frame.children()->GetPageIndex(view);
          if (page != wxNOT_FOUND) {
            const wxString title = wxString::FromUTF8(view->document().title());
            frame.children()->SetPageText(size_t(page), title);
            frame.children()->SetPageToolTip(size_t(page), title);
          }
        };
        view->SetFocus();
        return true;
      });
}
