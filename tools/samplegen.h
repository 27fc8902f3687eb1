// The sample module base generator: makes one or two information modules with
// a realistic field scheme and any number of legal-style documents, so that
// tests, benchmarks and the README's run command have a module base to work
// on without shipping one.
//
// Everything is deterministic from a seed: the same options (and the same
// Russian prose of the fortunes-ru package on the machine) give the same bytes.
// The generator writes the module descriptions (".mdf", code page 866), the
// folders and the base configuration "base.dts"; it builds each document as a
// card (vsCard) with its field values and its body in the stored document
// format, and small JPEG pictures that the bodies show. Storing them in a
// module is one function, storeGeneratedModule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vsCard;
class vsScheme;

// Where Debian's fortunes-ru keeps its Russian prose (UTF-8 text files, one
// fortune per "%" line).
constexpr const char* vsSampleProseFolder = "/usr/share/games/fortunes/ru";

// Field ids of the generated module description. Ids 1 to 6 are the built-in
// fields every module has.
enum vsSampleField : int32_t {
  sfKind = 7,         // "Вид документа": Line with a dictionary of kinds
  sfAuthority = 8,    // "Принявший орган": Line, several values, value list
  sfNumber = 9,       // "Номер документа": ShortLine
  sfDateAccept = 10,  // "Дата принятия": Date, first sort level
  sfDateStart = 11,   // "Дата вступления в силу": LongDate
  sfStatus = 12,      // "Статус": Line with a dictionary; the status field
  sfRubric = 13,      // "Рубрикатор": Rubric, several values
  sfKeywords = 14,    // "Ключевые слова": Line, several values, lower case
  sfRegNumber = 15,   // "Регистрационный номер": auto-numbered ShortLine
  sfDateReg = 16,     // "Дата регистрации": auto Date copied from field 10
  sfPages = 17,       // "Количество страниц": Number
  sfNote = 18,        // "Примечание": Memo
  sfPublication = 19, // "Источник публикации": Memo
};

// Number format of the auto-numbered registration number ("Р-#", 5 digits).
constexpr int32_t vsSampleRegNumberLength = 5;

struct vsSampleOptions {
  int32_t modules = 1;     // 1 or 2
  int32_t documents = 100; // per module, 0 or more
  uint32_t seed = 1;
  bool attachments = true; // every seventh document gets an attachment
  // The first module gets three documents more, after the others (which
  // stay as they are): a text that opens with a contents block linking to
  // heading anchors "h<n>", a card without a text, and a text of about 1 MB.
  bool showcase = false;
};

// One small picture: stored in the module's gallery under its number; bodies
// show it as <IMG SRC="/<module id>/<number>.jpg">, the system's own
// form of a gallery picture link.
struct vsSamplePicture {
  int32_t number = 0; // 1, 2, ...: the gallery number
  vString name;       // "%d.jpg" of the number: the gallery's storage name
  vString title;      // the name users see (code page 1251)
  int32_t width = 0;
  int32_t height = 0;
  std::string jpeg; // the JPEG bytes
};

// One attached file: stored in the module's attachment archive under its
// number; the body value of its document lists it as "<link>|<title>|".
struct vsSampleAttachment {
  int32_t index = 0;  // the document it belongs to
  int32_t number = 0; // the attachment archive's entry
  vString link;       // "/<module id>/<number>.txt"
  vString title;      // the name users see (code page 1251)
  std::string bytes;  // the file's contents (code page 1251 text)
};

// One generated module: identity, folders and what its documents show.
struct vsSampleModule {
  int32_t id = 0;
  vString name;            // code page 1251
  vString folderName;      // "law" or "court": the folder under the target
  vString folder;          // module folder, with a trailing '/'
  vString descriptionPath; // folder + folderName + ".mdf"
  vString sourcePath;      // folder + "src"
  vString archivePath;     // folder + "arx/"
  vString imagesPath;      // folder + "images"
  int32_t documents = 0;
  int32_t showcase = 0; // the showcase documents after the others (0 or 3)
  uint32_t firstDocNo = 1000; // documents are numbered from here, in order
  std::vector<vsSamplePicture> pictures;
  // (document index, picture number) pairs sorted by index: which pictures
  // each body shows. Every picture is shown by at least one document.
  std::vector<std::pair<int32_t, int32_t>> shows;
  // Attachments sorted by document index: every seventh document has one.
  std::vector<vsSampleAttachment> attachments;

  uint32_t docNo(int32_t index) const { return firstDocNo + uint32_t(index); }
  // Every document the module stores, the showcase ones included.
  int32_t total() const { return documents + showcase; }
};

// The showcase documents of the first module, by their place after the
// generated ones.
enum vsShowcaseDocument : int32_t { vsShowcaseContents = 0, vsShowcaseCardOnly = 1, vsShowcaseLarge = 2 };

// The generator. Usage: construct, loadProse, layout (or writeBase, which lays
// out and writes), then makeCard for each document.
class vsSampleGenerator : public vStatus {
 public:
  explicit vsSampleGenerator(const vsSampleOptions& options);
  ~vsSampleGenerator() override;

  // Reads the prose the texts are drawn from, converted to code page 1251
  // (once per process for each folder: later generators share what the
  // first read). False with erFileOpen when the folder holds no usable prose
  // (fortunes-ru is not installed).
  bool loadProse(const char* folder = vsSampleProseFolder);

  // Decides the modules under the target folder (made absolute), their
  // pictures (with their JPEG bytes) and which documents show them; loads
  // the prose when that was not done. No file is touched. False (erServe)
  // for bad options: modules not 1 or 2, negative documents.
  bool layout(const char* target);
  // layout, then writes for each module its folders and its description,
  // and the base configuration "base.dts" in the target folder. Refuses
  // (erFileWrite with the path) a target that already holds "base.dts" or a
  // module folder, so that nothing there is overwritten.
  bool writeBase(const char* target);

  int32_t getModuleCount() const { return int32_t(modules.size()); }
  const vsSampleModule& getModule(int32_t m) const { return modules[size_t(m)]; }
  const vString& getTarget() const { return target; }

  // The module description text of module m, code page 866, CR LF lines.
  // False (and the status set) when a text cannot be held by code page 866.
  bool makeDescription(int32_t m, std::string& out);

  // Fills the card with document `index` of module m: template 0 of the
  // scheme (built from the module's description), its number, every field
  // value with its date and owner, and the body. The card may be reused.
  bool makeCard(int32_t m, int32_t index, vsScheme& scheme, vsCard& card);
  // The name (field 6) and the body of document `index` alone, code page
  // 1251 (what makeCard puts into the card).
  vString makeName(int32_t m, int32_t index) const;
  std::string makeBody(int32_t m, int32_t index) const;
  // The body of showcase document k (vsShowcaseDocument).
  std::string makeShowcaseBody(int32_t m, int32_t k) const;
  // The moment the document's values were last modified: the day after its
  // adoption, 10:00.
  vDateTime makeChangeDate(int32_t m, int32_t index) const;

  // The owner of every generated value.
  static const char* ownerName() { return "samplebase"; }

 private:
  struct Header;
  Header makeHeader(int32_t m, int32_t index) const;
  Header fullHeader(int32_t m, int32_t index) const;
  const std::string& prose(uint32_t n) const;

  vsSampleOptions options;
  vString target;
  std::vector<vsSampleModule> modules;
  std::shared_ptr<const std::vector<std::string>> proseTexts; // shared, read only
};

// A small JPEG picture (a block scheme of coloured boxes on a white grid) of
// the given size, the same bytes for the same seed. False when libjpeg fails.
bool vsMakeSampleJpeg(uint32_t seed, int32_t width, int32_t height, std::string& out);

// Stores the generated pictures and documents of module m (after writeBase).
// This is the one place that hands the generated base to the system's store.
// When a module base is open and serves the module, the pictures go into the
// module's gallery and each document through the document store (putDocument
// in a document transaction of its own, which also writes its source file,
// all in one request whose key-list changes are written once at its end).
// Otherwise each picture goes into the module's picture folder as the file of
// its storage name, and each document's card, in its stored form, becomes the
// document's source file (source folder/<n / 1000>/<n>.sdf). The status of
// the generator carries a failure.
bool storeGeneratedModule(vsSampleGenerator& generator, int32_t m);
// Stores documents [from, to) of module m into the module of the running
// module base in one request (with from 0 the gallery's pictures first), so
// that a module can be grown in steps. made, when given, holds the module's
// cards made beforehand by makeCard (made[i] is document i's): those are
// stored as they are instead of being made here. The status of the
// generator carries a failure.
bool storeGeneratedDocuments(vsSampleGenerator& generator, int32_t m, int32_t from, int32_t to,
                             std::vector<std::unique_ptr<vsCard>>* made = nullptr);
