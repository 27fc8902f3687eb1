#include "docwindows/vtextloader.h"

#include <zlib.h>

#include <cstring>

#include "connect/vanswerbridge.h"
#include "connect/vrequestchannel.h"
#include "docwindows/vdocstyles.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "foundation/vsync.h"
#include "searchcore/vsearchcond.h"
#include "storage/vsrequestcode.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"

namespace {

// The first answer item that carries text.
constexpr int32_t kFirstTextItem = 2;
constexpr uint32_t kGrowth = 4096;
// The hit-word option of a word condition: word forms.
constexpr int32_t kWordForms = 0x40;

} // namespace

struct vTextLoader::Inflater {
  z_stream z{};
  bool open = false;
  bool finished = false;
  Inflater() { open = inflateInit2(&z, 15) == Z_OK; }
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

vTextLoader::vTextLoader(const vPrmList* request)
    : zip(std::make_unique<Inflater>()), text(std::make_unique<vMemStream>(kGrowth, kGrowth)) {
  vParagraphStyle* styles[7];
  vDocReaderStyles(styles);
  reader = std::make_unique<vHtmlReader>(text.get(), styles, false);
  if (!request || request->getCount() < 2) return;
  const vPrm* last = request->getPrm(request->getCount() - 1);
  if (last->getType() != vPrm::typeBinary || last->getSize() <= 0) return;
  vMemStream bytes(1024, 1024);
  bytes.writeBlock(last->getData(), uint32_t(last->getSize()));
  bytes.seek(0);
  vWordListCondition condition;
  if (!condition.get(&bytes)) return;
  const bool forms = (condition.options & kWordForms) != 0;
  for (int32_t i = 0; i < condition.wordCount(); ++i) {
    vString word = condition.wordAt(i);
    word.toUpper();
    if (!word.isEmpty()) reader->addHitWord(word.c_str(), forms);
  }
}

vTextLoader::~vTextLoader() {
  // The reader reads the text stream: it goes first.
  reader.reset();
}

bool vTextLoader::inflate(const void* data, uint32_t size) {
  if (!zip->open) {
    setError(erFileRead, "inflate");
    return false;
  }
  // Bytes after the end of the deflated text are not text.
  if (zip->finished) return true;
  const int32_t readAt = text->getPosition();
  text->seek(0, 2);
  zip->z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  zip->z.avail_in = size;
  uint8_t out[kGrowth];
  int rc = Z_OK;
  while (zip->z.avail_in > 0 || rc == Z_OK) {
    zip->z.next_out = out;
    zip->z.avail_out = sizeof out;
    rc = ::inflate(&zip->z, Z_NO_FLUSH);
    const uint32_t made = uint32_t(sizeof out - zip->z.avail_out);
    if (made) text->writeBlock(out, made);
    if (rc == Z_STREAM_END) {
      zip->finished = true;
      break;
    }
    if (rc != Z_OK) break;
    if (made == 0 && zip->z.avail_in == 0) break;
  }
  text->seek(readAt, 0);
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
    setError(erFileRead, "inflate", rc);
    return false;
  }
  return true;
}

std::unique_ptr<vElementList> vTextLoader::feed(int32_t index, const vPrm& item) {
  if (index < kFirstTextItem || item.getType() != vPrm::typeBinary || isError()) return nullptr;
  if (ended) {
    // The text has ended: what follows belongs to the tail.
    tailPending = true;
    const int32_t readAt = text->getPosition();
    text->seek(0, 2);
    if (zip->finished) {
      // Items after the deflated text are kept as they are.
      text->writeBlock(item.getData(), uint32_t(item.getSize()));
      text->seek(readAt, 0);
    } else {
      text->seek(readAt, 0);
      inflate(item.getData(), uint32_t(item.getSize()));
    }
    return nullptr;
  }
  if (!inflate(item.getData(), uint32_t(item.getSize()))) return nullptr;
  auto batch = std::make_unique<vElementList>(10, 100);
  for (;;) {
    vYield();
    int32_t status = 0;
    vParagraph* p = reader->next(status);
    if (p) batch->add(p);
    if (status == vHtmlReader::readDocumentEnd) {
      ended = true;
      break;
    }
    if (!p) break;
  }
  // The reader waits for more bytes.
  if (reader->isEndOfFile()) reader->clearError();
  if (text->isEndOfFile()) text->clearError();
  return batch;
}

std::unique_ptr<vMemStream> vTextLoader::takeTail() {
  if (!tailPending) return nullptr;
  tailPending = false;
  const int32_t from = text->getPosition();
  const int32_t size = int32_t(text->getContentSize());
  // Items after the end that added no byte (the deflate trailer cut into a
  // block of its own) make no tail.
  if (size <= from) return nullptr;
  auto tail = std::make_unique<vMemStream>(kGrowth, kGrowth);
  tail->writeBlock(text->getBuffer() + from, uint32_t(size - from));
  tail->seek(0);
  return tail;
}

// ------------------------------------------------------------ the shaper

namespace {

class TextShaper : public vAnswerShaper {
 public:
  explicit TextShaper(const vPrmList& request) : loader(&request) {}

  bool onItem(int32_t index, const vPrm& item, const Post& post) override {
    std::unique_ptr<vElementList> batch = loader.feed(index, item);
    if (!batch) return true;
    // Refused: the report, and the batch with it, is deleted on this thread.
    return post(new vObjectAnswer<vElementList>(batch.release())) != 0;
  }

  bool onEnd(const Post& post) override {
    std::unique_ptr<vMemStream> tail = loader.takeTail();
    if (!tail) return true;
    if (!post(new vAnswer(ANSWER_ITEM, 0, new vPrm(int32_t(0))))) return false;
    return post(new vObjectAnswer<vMemStream>(tail.release())) != 0;
  }

 private:
  vTextLoader loader;
};

// One cached delivery: a batch per turn of the owner's answer queue.
struct CachedDelivery : std::enable_shared_from_this<CachedDelivery> {
  vRequestChannel* channel;
  std::weak_ptr<int> alive;
  uint32_t serial;
  std::unique_ptr<vPrmList> cached;
  vTextLoader loader;
  int32_t next = 0;

  CachedDelivery(vRequestChannel& c, std::unique_ptr<vPrmList> list)
      : channel(&c),
        alive(c.lifeToken()),
        serial(c.getSerial()),
        cached(std::move(list)),
        loader(nullptr) {}

  bool serving() const { return !alive.expired() && channel->isServing(serial); }

  // Hands one object to the window; what it does not take is deleted.
  template <class T>
  void send(std::unique_ptr<T> object) {
    vObjectAnswer<T> item(object.release());
    channel->sendToWindow(item.getItem());
  }

  void step() {
    if (!serving()) return end();
    const int32_t count = cached->getCount();
    // Items without text are passed over in the same turn.
    while (next < count) {
      const int32_t i = next++;
      channel->showDeliveryProgress(i + 1, count);
      std::unique_ptr<vElementList> batch = loader.feed(i, *cached->getPrm(i));
      if (!batch) continue;
      send(std::move(batch));
      if (next < count) return schedule();
      break;
    }
    if (serving()) {
      if (std::unique_ptr<vMemStream> tail = loader.takeTail()) {
        vPrm zero(int32_t(0));
        channel->sendToWindow(&zero);
        if (serving()) send(std::move(tail));
      }
    }
    end();
  }

  void schedule() {
    auto self = shared_from_this();
    vAnswerQueue::current()->postTask([self] { self->step(); });
  }

  void end() {
    if (!alive.expired() && channel->getSerial() == serial) channel->endCachedDelivery();
  }
};

} // namespace

std::unique_ptr<vAnswerShaper> vMakeTextShaper(const vPrmList& request) {
  return std::make_unique<TextShaper>(request);
}

void vDeliverCachedText(vRequestChannel& channel, std::unique_ptr<vPrmList> cached) {
  auto delivery = std::make_shared<CachedDelivery>(channel, std::move(cached));
  // The first batch comes on the next turn too: the caller finishes its own
  // report first.
  delivery->schedule();
}

void vRegisterTextLoaders() {
  // The workers' readers only look the fonts up from now on.
  vWarmDocStyles();
  vAnswerRoutine routine;
  routine.makeShaper = vMakeTextShaper;
  routine.deliverCached = vDeliverCachedText;
  vRegisterAnswerRoutine(RQ_GETDOCTEXT, routine);
  vRegisterAnswerRoutine(RQ_GETDOCTEXT2, routine);
}
