#include "shell/vwxhelp.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/html/helpctrl.h>
#include <wx/html/htmlfilt.h>
#include <wx/html/htmlwin.h>
#include <wx/stream.h>

#include "foundation/vlogger.h"
#include "foundation/vprogramdir.h"
#include "shell/vhelp.h"

namespace {

// Debian's mime database also names ".htm" and ".html" XHTML, and wx takes
// the last name it reads: without this filter a page would be shown as its
// source text. The book's pages are UTF-8.
class HelpPageFilter : public wxHtmlFilter {
 public:
  bool CanRead(const wxFSFile& file) const override {
    wxString name = file.GetLocation().Lower();
    return file.GetMimeType().Lower().StartsWith("application/xhtml+xml") &&
           (name.EndsWith(".htm") || name.EndsWith(".html"));
  }
  wxString ReadFile(const wxFSFile& file) const override {
    wxInputStream* in = file.GetStream();
    if (in == nullptr) return wxString();
    std::string bytes;
    char buffer[8192];
    constexpr size_t kMaxPage = 4u << 20;
    while (bytes.size() < kMaxPage) {
      in->Read(buffer, sizeof buffer);
      if (in->LastRead() == 0) break;
      bytes.append(buffer, in->LastRead());
    }
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    return text.empty() && !bytes.empty() ? wxString(bytes.data(), wxConvISO8859_1, bytes.size())
                                          : text;
  }
};

} // namespace

CHelp::CHelp(std::string path) : book(std::move(path)) {}

CHelp::~CHelp() = default;

std::string CHelp::defaultBook() {
  std::string program = vProgramFile();
  size_t slash = program.rfind('/');
  size_t dot = program.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) program.resize(dot);
  return program + ".hhp";
}

void CHelp::setBook(const std::string& path) {
  book = path;
  help.reset();
  loaded = false;
}

bool CHelp::show(uint32_t data) {
  uint32_t topic = vHelpTopic(data);
  if (topic == 0) return false;
  if (!help) {
    static bool filtered = false;
    if (!filtered) {
      wxHtmlWindow::AddFilter(new HelpPageFilter);
      filtered = true;
    }
    help = std::make_unique<wxHtmlHelpController>(wxHF_DEFAULT_STYLE | wxHF_FRAME);
    help->SetTitleFormat(wxString::FromUTF8("Помощь: %s"));
    loaded = wxFileName::FileExists(wxString::FromUTF8(book)) &&
             help->AddBook(wxFileName(wxString::FromUTF8(book)), false);
    if (!loaded) vLog(("Help book not found: " + book).c_str(), 1);
  }
  if (!loaded) return false;
  // The help window stands over the program's window, centred on it, the
  // first time it opens (later it stays where the user put it).
  const bool opening = help->GetFrame() == nullptr;
  if (opening) help->SetParentWindow(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
  const bool shown = help->Display(int(topic));
  if (opening && shown && help->GetFrame()) help->GetFrame()->CentreOnParent();
  return shown;
}
