// The loading of document texts (requests 11 and 17): the answer's items 2
// and on are the zlib-deflated text in the stored document format. Both
// transports run this piece's shaper on their worker thread (registered at
// start-up by vRegisterTextLoaders): each item is inflated as it comes and
// parsed into paragraphs there, and every item's paragraphs go to the window
// as one batch; the user-interface thread only links them in.
//
// Items the window receives, in order (each an integer item):
//   a handle of a vElementList   one batch of paragraphs and tables, taken
//                                over by the receiver (vTakeObject); zero or
//                                more batches
//   0                            the document tail follows (only when items
//                                arrived after the end of the HTML text)
//   a handle of a vMemStream     the tail: every byte after "</HTML>" (the
//                                embedded items)
// then the end of the answer. The first two answer items (the stored text's
// size and format version) carry no text.
//
// A cached answer (the channel holds the raw items) is delivered the same
// way on the user-interface thread, one batch per turn of its answer queue,
// and stops when the channel is cancelled.
#pragma once

#include <cstdint>
#include <memory>

#include "connect/vanswerroutines.h"
#include "foundation/vstatus.h"

class vElementList;
class vHtmlReader;
class vMemStream;
class vPrm;
class vPrmList;

// The inflating reader of one text: raw items in, batches out.
class vTextLoader : public vStatus {
 public:
  // hitWords: the request list; its last item, when binary, is read as the
  // search words (a vWordListCondition) that the reader colours.
  explicit vTextLoader(const vPrmList* request);
  ~vTextLoader() override;
  vTextLoader(const vTextLoader&) = delete;
  vTextLoader& operator=(const vTextLoader&) = delete;

  // Feeds raw item index (items 0 and 1 are skipped); the paragraphs the new
  // bytes complete, or null when the item carries no text or the end of the
  // document was already read (the bytes then belong to the tail). A failing
  // inflation sets the status and gives null.
  std::unique_ptr<vElementList> feed(int32_t index, const vPrm& item);
  // After the last item: the tail when items followed the end of the text.
  std::unique_ptr<vMemStream> takeTail();
  bool documentEnded() const { return ended; }

 private:
  bool inflate(const void* data, uint32_t size);

  struct Inflater;
  std::unique_ptr<Inflater> zip;
  std::unique_ptr<vMemStream> text;
  std::unique_ptr<vHtmlReader> reader;
  bool ended = false;
  bool tailPending = false;
};

// The shaper the transports run for requests 11 and 17.
std::unique_ptr<vAnswerShaper> vMakeTextShaper(const vPrmList& request);
// Delivers a cached text answer to the channel's window (see above).
void vDeliverCachedText(vRequestChannel& channel, std::unique_ptr<vPrmList> cached);
// Registers both for codes 11 and 17 (idempotent) and makes the styles'
// font variants; the program calls it at start-up on the user-interface
// thread (and again after the view settings' fonts changed), the tests
// before their requests.
void vRegisterTextLoaders();
