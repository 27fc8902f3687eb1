// The link index: scanning a document's texts for hyperlinks and writing the
// differences into the module's link database (see vslinkfinder.h).
//
// A link in a text is an anchor tag
//   <A HREF="/<module>/<document>#l<label>" ... TYPE=<kind> ...>
// and an anchor label is <A NAME="l<number>">. A lower-case kind goes from
// the document that holds it to the one it names; an upper-case kind the
// other way, and it is stored in that direction with the lower-case kind.
// Each DOCNAV holds one link per direction and pair of documents, once, with
// a member per pair of anchor labels and a note of which end's text showed
// it. Indexing a document loads its links with its own end's notes cleared,
// scans its texts (which set them again) and saves: pairs no text confirms
// any more go, and a link without pairs goes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/vbmsearch.h"
#include "foundation/vbytes.h"
#include "foundation/vsync.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "recorddb/dbtrans.h"
#include "search/vslinkfinder.h"

namespace {

constexpr size_t kTypeAt = 16;
constexpr size_t kLabelAt = 17;
constexpr size_t kToLabelAt = 21;
// The bytes read of one link tag, and looked back for its anchor label.
constexpr int32_t kTagLimit = 2048;
constexpr int32_t kLookBack = 2048;

const vBMSearch& linkStart() {
  static const vBMSearch searcher("<A HREF=\"");
  return searcher;
}
const vBMSearch& anchorStart() {
  static const vBMSearch searcher("<A NAME=\"l");
  return searcher;
}
const vBMSearch& typeKey() {
  static const vBMSearch searcher("TYPE=");
  return searcher;
}

// A decimal number at the start of the piece; 0 when there is none or it
// does not fit 32 bits.
uint32_t decimal(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  uint64_t n = 0;
  const char* start = p;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + uint64_t(*p - '0');
    if (n > 0xFFFFFFFFu) return 0;
  }
  return p == start ? 0 : uint32_t(n);
}

// The tag's text split at '/', '#', 'l' and '"' (runs of them count as one
// cut): the first three pieces.
std::vector<std::pair<const char*, const char*>> pieces(const char* p, const char* end) {
  auto cut = [](char c) { return c == '/' || c == '#' || c == 'l' || c == '"'; };
  std::vector<std::pair<const char*, const char*>> out;
  while (p < end && out.size() < 3) {
    while (p < end && cut(*p)) ++p;
    if (p == end) break;
    const char* start = p;
    while (p < end && !cut(*p)) ++p;
    out.emplace_back(start, p);
  }
  return out;
}

std::array<uint8_t, 16> linkKey(const vsNavKey& source, const vsNavKey& target) {
  std::array<uint8_t, 16> key{};
  std::memcpy(key.data(), source.data(), 8);
  std::memcpy(key.data() + 8, target.data(), 8);
  return key;
}

} // namespace

// ---------------------------------------------------------------- vsNavLink

vsNavLink::vsNavLink(const vsNavKey& source, const vsNavKey& target, char kind) : changed(1) {
  std::memcpy(record, source.data(), 8);
  std::memcpy(record + 8, target.data(), 8);
  record[kTypeAt] = uint8_t(kind);
  vPutLe32(record + kLabelAt, uint32_t(-1));
  vPutLe32(record + kToLabelAt, uint32_t(-1));
  std::memcpy(loadedRecord, record, kRecordSize);
}

vsNavLink::vsNavLink(const uint8_t* rec, uint32_t at) : address(at) {
  std::memcpy(record, rec, kRecordSize);
  std::memcpy(loadedRecord, rec, kRecordSize);
}

vsNavKey vsNavLink::sourceKey() const {
  vsNavKey key;
  std::memcpy(key.data(), record, 8);
  return key;
}

vsNavKey vsNavLink::targetKey() const {
  vsNavKey key;
  std::memcpy(key.data(), record + 8, 8);
  return key;
}

int32_t vsNavLink::findPair(int32_t label, int32_t toLabel) const {
  for (int32_t i = labels.indexOf(uint32_t(label)); i >= 0;
       i = labels.indexOf(uint32_t(label), i + 1))
    if (int32_t(toLabels[i]) == toLabel) return i;
  return -1;
}

void vsNavLink::addPair(int32_t label, int32_t toLabel, uint8_t status) {
  labels.add(uint32_t(label));
  toLabels.add(uint32_t(toLabel));
  statuses.add(status);
}

void vsNavLink::clearPairs() {
  labels.removeRange(0, labels.getCount() - 1);
  toLabels.removeRange(0, toLabels.getCount() - 1);
  statuses.removeRange(0, statuses.getCount() - 1);
}

void vsNavLink::markPair(int32_t i, uint8_t bits) {
  statuses[i] |= bits;
}

bool vsNavLink::loadLabels(const vsNavKey& document) {
  const bool isSource = std::memcmp(record, document.data(), 8) == 0;
  const bool isTarget = std::memcmp(record + 8, document.data(), 8) == 0;
  vYield();
  if (d_setowner(navdb::DOCNAVLABEL) != S_OKAY) return false;
  uint8_t member[kLabelSize] = {};
  vYield();
  int status = d_firstmemberread(navdb::DOCNAVLABEL, member);
  while (status == S_OKAY) {
    uint8_t seen = member[8];
    labels.add(vGetLe32(member));
    toLabels.add(vGetLe32(member + 4));
    loadedStatuses.add(seen);
    if (isSource) seen &= uint8_t(~kSeenInSource);
    if (isTarget) seen &= uint8_t(~kSeenInTarget);
    statuses.add(seen);
    vYield();
    status = d_nextmemberread(navdb::DOCNAVLABEL, member);
  }
  return status >= 0;
}

void vsNavLink::normalise() {
  auto above0 = [&](size_t at) { return int32_t(vGetLe32(record + at)) > 0; };
  for (int32_t i = 0; i < statuses.getCount();) {
    if ((statuses[i] & 0xFF) == 0) {
      labels.removeAt(i);
      toLabels.removeAt(i);
      statuses.removeAt(i);
      changed = 1;
      continue;
    }
    if (!changed && (i >= loadedStatuses.getCount() || statuses[i] != loadedStatuses[i]))
      changed = 1;
    if ((!above0(kLabelAt) || !above0(kToLabelAt)) && int32_t(labels[i]) > 0 &&
        int32_t(toLabels[i]) > 0) {
      vPutLe32(record + kLabelAt, labels[i]);
      vPutLe32(record + kToLabelAt, toLabels[i]);
    }
    ++i;
  }
  if ((!above0(kLabelAt) || !above0(kToLabelAt)) && pairCount() > 0) {
    vPutLe32(record + kLabelAt, labels[0]);
    vPutLe32(record + kToLabelAt, toLabels[0]);
  }
}

bool vsNavLink::deleteLabels() {
  vYield();
  if (d_setowner(navdb::DOCNAVLABEL) != S_OKAY) return false;
  for (;;) {
    vYield();
    const int status = d_findfirstmember(navdb::DOCNAVLABEL);
    if (status == S_EOS) break;
    if (status != S_OKAY || d_deleterecord() != S_OKAY) return false;
  }
  return d_ownertocurrent(navdb::DOCNAVLABEL) == S_OKAY;
}

bool vsNavLink::writeLabels() {
  vYield();
  if (d_setowner(navdb::DOCNAVLABEL) != S_OKAY) return false;
  for (int32_t i = 0; i < pairCount(); ++i) {
    uint8_t member[kLabelSize] = {};
    vPutLe32(member, labels[i]);
    vPutLe32(member + 4, toLabels[i]);
    member[8] = uint8_t(statuses[i]);
    vYield();
    if (d_createrecord(navdb::DOCLABEL, member) != S_OKAY ||
        d_connectset(navdb::DOCNAVLABEL) != S_OKAY)
      return false;
  }
  return d_ownertocurrent(navdb::DOCNAVLABEL) == S_OKAY;
}

bool vsNavLink::save() {
  normalise();
  vYield();
  if (address != 0) {
    if (d_setcurrent(&address) != S_OKAY) return false;
    if (pairCount() == 0) return deleteLabels() && d_deleterecord() == S_OKAY;
    if (std::memcmp(record, loadedRecord, kRecordSize) != 0 && d_writerecord(record) != S_OKAY)
      return false;
    if (!changed) return true;
    if (!deleteLabels()) return false;
  } else {
    if (pairCount() == 0) return true;
    if (d_createrecord(navdb::DOCNAV, record) != S_OKAY) return false;
  }
  return writeLabels();
}

// ---------------------------------------------------------------- the finder

vsNavLink* vsLinkFinder::findLink(const vsNavKey& source, const vsNavKey& target) {
  auto it = links.find(linkKey(source, target));
  return it == links.end() ? nullptr : it->second.get();
}

vsNavLink* vsLinkFinder::insertLink(std::unique_ptr<vsNavLink> link) {
  auto [it, inserted] =
      links.emplace(linkKey(link->sourceKey(), link->targetKey()), std::move(link));
  return it->second.get();
}

bool vsLinkFinder::loadRange(int keyField) {
  return vsWalkNavLinks(keyField, key, [&](const uint8_t* rec, uint32_t at) {
    auto link = std::make_unique<vsNavLink>(rec, at);
    if (!link->loadLabels(key)) return false;
    insertLink(std::move(link));
    return true;
  });
}

bool vsLinkFinder::loadLinks(uint32_t document) {
  links.clear();
  key = vsMakeNavKey(document, uint32_t(moduleId));
  return loadRange(navdb::NAVID) && loadRange(navdb::NAVTOID);
}

bool vsLinkFinder::scanText(vStream* stream, uint32_t docNumber, int32_t field) {
  defaultLabel = -field;
  pipe = stream;
  clearError();
  if (stream != nullptr) scan(linkStart());
  pipe = nullptr;
  if (docNumber > number) number = docNumber;
  vYield();
  const bool ok = !isError() && stream != nullptr && !stream->isError();
  clearError();
  return ok;
}

int32_t vsLinkFinder::sourceLabelBefore(int32_t end) {
  const int32_t from = std::max(0, end - kLookBack);
  std::vector<char> before(size_t(end - from));
  if (seek(from, 0) != from || !readExact(before.data(), uint32_t(before.size()))) return 0;
  const ptrdiff_t at = anchorStart().findBackwardNoCase(before.data(), before.size());
  if (at < 0) return defaultLabel;
  const char* digits = before.data() + at + anchorStart().getLength();
  return int32_t(decimal(digits, before.data() + before.size()));
}

int vsLinkFinder::onFound(const uint8_t*, const vBMSearch& searcher) {
  // The tag's text after the link start, up to and including its '>'.
  const int32_t start = getPosition() + int32_t(searcher.getLength());
  const int32_t size = getSize();
  const int32_t want = std::min(kTagLimit, size - start);
  if (want <= 0) return 1;
  std::vector<char> tag(static_cast<size_t>(want));
  if (seek(start, 0) != start || !readExact(tag.data(), uint32_t(want))) {
    clearError();
    return 1;
  }
  const auto close = std::find(tag.begin(), tag.end(), '>');
  if (close == tag.end()) return 1; // the text ends inside the tag
  const char* text = tag.data();
  const char* end = &*close + 1;

  const auto parts = pieces(text, end);
  auto number = [&](size_t i) {
    return i < parts.size() ? decimal(parts[i].first, parts[i].second) : 0u;
  };
  const uint32_t targetModule = number(0);
  const uint32_t targetDoc = number(1);
  const int32_t label = int32_t(number(2));
  const ptrdiff_t type = typeKey().findNoCase(text, size_t(end - text));
  const char kind = type >= 0 && text + type + typeKey().getLength() < end
                        ? text[type + typeKey().getLength()]
                        : 'a';
  if (targetModule == 0 || targetDoc == 0) return 1;
  if (vsMakeNavKey(targetDoc, targetModule) == key) return 1;

  const int32_t sourceLabel = sourceLabelBefore(start + int32_t(end - text));
  clearError();
  addLink(targetModule, targetDoc, label, sourceLabel, kind);
  return 1;
}

void vsLinkFinder::addLink(uint32_t targetModule, uint32_t targetDoc, int32_t label,
                           int32_t sourceLabel, char kind) {
  vsNavKey source = key;
  vsNavKey target = vsMakeNavKey(targetDoc, targetModule);
  // An upper-case kind: the named document refers to this one.
  if ((uint8_t(kind) & 0x20) == 0) {
    kind = char(uint8_t(kind) | 0x20);
    std::swap(source, target);
    std::swap(label, sourceLabel);
  }
  vsNavLink* link = findLink(source, target);
  vsNavLink* reverse = findLink(target, source);
  if (reverse != nullptr && reverse->pairCount() > 0) {
    // The pairs of the other direction move over into this one; the other
    // link's record goes when it is saved.
    if (link == nullptr) link = insertLink(std::make_unique<vsNavLink>(source, target, kind));
    for (int32_t i = 0; i < reverse->pairCount(); ++i) {
      const uint8_t s = reverse->statusAt(i);
      link->addPair(reverse->toLabelAt(i), reverse->labelAt(i), uint8_t((s << 4) | (s >> 4)));
    }
    link->markChanged();
    reverse->clearPairs();
  }
  int32_t pair = -1;
  if (link != nullptr) {
    link->setKind(kind);
    pair = link->findPair(label, sourceLabel);
    if (pair < 0) {
      link->addPair(label, sourceLabel, 0);
      link->markChanged();
    }
  } else {
    link = insertLink(std::make_unique<vsNavLink>(source, target, kind));
    link->addPair(label, sourceLabel, 0);
  }
  if (pair < 0) pair = link->pairCount() - 1;
  link->markPair(pair, source == key ? vsNavLink::kSeenInSource : vsNavLink::kSeenInTarget);
}

bool vsLinkFinder::saveLinks() {
  vYield();
  if (d_transbegin("Start") != S_OKAY) {
    links.clear();
    return false;
  }
  while (!links.empty()) {
    if (!links.begin()->second->save()) {
      links.clear();
      d_transabort();
      return false;
    }
    links.erase(links.begin());
  }
  if (d_transend() != S_OKAY) {
    d_transabort();
    return false;
  }
  vYield();
  return true;
}
