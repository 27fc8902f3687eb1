#include "docwindows/vwxdocpane.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/splitter.h>

#include "connect/vinfomodule.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "foundation/vcodepage.h"
#include "searchcore/vsearchcond.h"
#include "storage/vsrequestcode.h"
#include "view/vparagraph.h"
#include "view/vwxdraw.h"

namespace {

constexpr int kScrollStep = 16;
// The length of one idle slice of layout.
constexpr int32_t kIdleSliceMs = 10;

} // namespace

CDocPane::CDocPane(wxWindow* parent)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxVSCROLL | wxHSCROLL | wxFULL_REPAINT_ON_RESIZE) {
  SetName("docpane");
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetScrollRate(kScrollStep, kScrollStep);
  // A memory DC measures text only with a bitmap selected.
  measureBitmap = std::make_unique<wxBitmap>(8, 8);
  measureDc = std::make_unique<wxMemoryDC>(*measureBitmap);
  measure = std::make_unique<vWxDraw>(*measureDc);
  Bind(wxEVT_PAINT, &CDocPane::onPaint, this);
  Bind(wxEVT_IDLE, &CDocPane::onIdle, this);
  Bind(wxEVT_SIZE, &CDocPane::onSize, this);
  Bind(wxEVT_LEFT_UP, &CDocPane::onClick, this);
}

CDocPane::~CDocPane() {
  // The renderer draws with the measuring context: it goes first.
  shown.reset();
  measure.reset();
  measureDc.reset();
}

vDescriptorRenderer* CDocPane::renderer() const {
  return shown ? shown->renderer() : nullptr;
}

void CDocPane::showDescriptor(std::unique_ptr<vViewDescriptor> d) {
  shown = std::move(d);
  if (shown) shown->show(this, false);
  scrollBarsChanged();
  Refresh();
}

vDrawContext* CDocPane::drawContext() {
  return measure.get();
}

int32_t CDocPane::clientWidth() {
  const int w = GetClientSize().GetWidth();
  return w > 40 ? w : 600;
}

int32_t CDocPane::clientHeight() {
  const int h = GetClientSize().GetHeight();
  return h > 0 ? h : 400;
}

void CDocPane::redraw(bool now) {
  Refresh(false);
  if (now) Update();
}

void CDocPane::scrollBarsChanged() {
  vDescriptorRenderer* r = renderer();
  if (!r || syncingScroll) return;
  syncingScroll = true;
  SetVirtualSize(std::max(r->getWidest(), clientWidth()), r->getTotalHeight() + kScrollStep);
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  if (y * kScrollStep != r->getScrollY()) Scroll(x, r->getScrollY() / kScrollStep);
  syncingScroll = false;
}

void CDocPane::openDescriptor(std::unique_ptr<vViewDescriptor> d, bool) {
  // One place only: the followed link replaces the pane's content.
  CallAfter([this, keep = d.release()] {
    showDescriptor(std::unique_ptr<vViewDescriptor>(keep));
  });
}

vString CDocPane::documentKey() {
  vString key;
  if (auto* text = dynamic_cast<vModuleTextDescriptor*>(shown.get()))
    key.format("/%d/%d", int(text->getModuleId()), int(text->documentNumber()));
  return key;
}

void CDocPane::onNotify(uint32_t code, const void* value) {
  vDescriptorRenderer* r = renderer();
  if (!r) return;
  if (code == RQ_GETDOCBACKLINKS)
    r->onLinkListAnswer(static_cast<const vPrm*>(value));
  else
    r->onAnswerItem(static_cast<const vPrm*>(value));
  scrollBarsChanged();
}

void CDocPane::onRequestFailed(uint32_t, uint32_t) {
  // The pane keeps what it has.
}

void CDocPane::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  vDescriptorRenderer* r = renderer();
  if (!r) return;
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  syncingScroll = true;
  r->setScrollY(y * kScrollStep);
  syncingScroll = false;
  vWxDraw draw(dc);
  const wxSize size = GetClientSize();
  r->draw(&draw, vRect{0, 0, size.GetWidth(), size.GetHeight()});
}

void CDocPane::onIdle(wxIdleEvent& event) {
  vDescriptorRenderer* r = renderer();
  if (!r || !r->hasPendingLayout()) return;
  if (r->layoutPending(kIdleSliceMs)) event.RequestMore();
  scrollBarsChanged();
}

void CDocPane::onSize(wxSizeEvent& event) {
  if (vDescriptorRenderer* r = renderer()) {
    r->layoutAll();
    Refresh(false);
  }
  event.Skip();
}

void CDocPane::onClick(wxMouseEvent& event) {
  vDescriptorRenderer* r = renderer();
  if (!r) return;
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  const int32_t docY = event.GetY() + y * kScrollStep;
  for (int32_t i = 0; i < r->paragraphCount(); ++i) {
    vParagraph* p = r->paragraph(i);
    if (docY < p->getTop() || docY >= p->getTop() + p->getHeight()) continue;
    vTextPos pos;
    if (p->hitTest(event.GetX(), docY - p->getTop(), clientWidth(), &pos, measure.get(), true))
      if (vElement* e = pos.getElement(); e && e->getLink()) r->followLink(*e->getLink(), false);
    return;
  }
}

// ------------------------------------------------------------ the window

CDocWindow::CDocWindow(wxWindow* parent, vInfoModule* m, int32_t doc, const char* anchor,
                       const vWordListCondition* hits)
    : wxPanel(parent, wxID_ANY),
      module(m),
      docNo(doc) {
  SetName("docwindow");
  auto* split = new wxSplitterWindow(this, wxID_ANY);
  text = new CDocPane(split);
  card = new CDocPane(split);
  split->SplitVertically(text, card, 620);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(split, 1, wxEXPAND);
  SetSizer(sizer);

  auto* params = new vPrmList;
  params->add(new vPrm(doc));
  params->add(new vPrm(anchor ? anchor : ""));
  vWordListCondition words;
  if (hits) {
    words.copyOptions(*hits);
    for (int32_t i = 0; i < hits->wordCount(); ++i) words.addWord(hits->wordText(i).c_str());
  }
  params->add(new vPrm(static_cast<vStatus&>(words)));
  auto descriptor = std::make_unique<vModuleTextDescriptor>(m, vkDocText, params);
  if (hits && hits->wordCount() > 0) {
    auto* at = new vHitAnchor;
    at->hitCount = hits->wordCount();
    descriptor->setContent(at);
  }
  text->showDescriptor(std::move(descriptor));
  auto* cardParams = new vPrmList;
  cardParams->add(new vPrm(doc));
  card->showDescriptor(std::make_unique<vDocTextDescriptor>(m, vkDocCard, cardParams));
}

void CDocWindow::requestBackLinks() {
  if (!module || !text->renderer()) return;
  auto* in = new vPrmList;
  in->add(new vPrm(docNo));
  text->renderer()->setBackLinksRequested(true);
  module->request(RQ_GETDOCBACKLINKS, in, text, 0);
}
