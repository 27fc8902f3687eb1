// The picture gallery of a module: a tree of folders and pictures kept in one
// gallery file, whose picture bytes live in the module's picture archive under
// each picture's number (or, for a gallery without archive, as files in the
// gallery's folder). Every picture knows the documents that show it; a
// picture that no document uses any more is marked deleted and moved out to
// the folder "Removed" when the gallery is saved.
//
// The document store attaches and detaches documents, the request service
// opens the gallery for the gallery and picture requests and moves pictures
// between modules in update packages, and the workstation's gallery window
// edits the tree.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/varray.h"
#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vPrmList;
class vProgressSink;
class vStream;
class vsDocArchive;
class vsGalaryList;

// Item types.
enum vsGalaryType : int32_t {
  mtGalaryFolder = 0,
  mtGalaryBmp = 1, // "bmp"
  mtGalaryJpg = 2, // "jpg"
  mtGalaryGif = 3, // "gif"
};

// Item states.
constexpr int32_t vsGalaryPresent = 0;
constexpr int32_t vsGalaryDeleted = 3;

// One folder or picture of the tree.
//
// Stream form (get/put; integers little-endian u32, strings u32 length and
// the characters, no terminator):
//   name; title; date (u32 seconds, vDateTime); state (u32);
//   documents (the number set's stream form, vLongSet);
//   n (u32), the number of children that follow; n times: the child's type
//   (u32), then the child item in this form.
// Deleted children (state 3) are neither written nor counted.
class vsGalaryItem : public vStatus {
 public:
  // No names, folder, present, ownerKind 0, date 1901-01-01 00:00:00.
  vsGalaryItem();
  // A folder whose name and title are the text.
  explicit vsGalaryItem(const char* name);
  // A copy of the other item's data (copyFrom), without parent or children.
  vsGalaryItem(const vsGalaryItem& other);
  vsGalaryItem& operator=(const vsGalaryItem&) = delete;
  ~vsGalaryItem() override;

  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
  // The image number in the workstation's tree: 1 for flag 0, else 0.
  virtual int32_t getImageIndex(int32_t flag);

  // Copies documents, ownerKind, type, name, state and date; the title
  // becomes the other item's name. Parent and children are left as they are.
  void copyFrom(const vsGalaryItem& other);
  // A new folder for type 0, else a new vsGalaryPicture of that type.
  static vsGalaryItem* create(int32_t type);

  // Only folders take children (adding to a picture is a failed check; the
  // child is still added). The item becomes a child of this one and is owned
  // by it.
  bool addChild(vsGalaryItem* item);
  // Takes the item out of the children without deleting it; false when it is
  // not a child.
  bool takeChild(vsGalaryItem* item);
  // Puts a child back in order after its title or type changed.
  void reorderChild(vsGalaryItem* item);

  // The first item below (depth first, children in order) whose name equals
  // the text without regard to case; an item without a children list is
  // compared itself, one with a list is searched instead.
  vsGalaryItem* findByName(const char* text);
  // The same walk, comparing the decimal value of the name's base with n.
  vsGalaryItem* findByNumber(uint32_t n);
  // Another child of the same parent with the same title (case-blind); null
  // without a parent.
  vsGalaryItem* findSameFile();
  // Titles of the folders below the root down to the item's folder (a
  // picture starts at its parent), joined with '\'; "Корневая папка" when
  // empty.
  vString getPath() const;
  // "Не добавлять" without a parent, "Заменить" when findSameFile finds an
  // item, else "Добавить".
  vString getAddModeText();
  // "Галерее" or "Документу".
  vString getOwnerText() const;
  // "bmp", "jpg" or "gif"; empty for a folder.
  vString fileExtension() const;
  // The picture's number: the decimal value of its name's base.
  uint32_t getNumber() const;

  const vString& getName() const { return name; }
  void setName(const char* text) { name.assign(text); }
  const vString& getTitle() const { return title; }
  void setTitle(const char* text) { title.assign(text); }
  vsGalaryItem* getParent() const { return parent; }
  void setParent(vsGalaryItem* item) { parent = item; }
  int32_t getType() const { return galaryType; }
  bool isFolder() const { return galaryType == mtGalaryFolder; }
  int32_t getState() const { return state; }
  void setState(int32_t s) { state = s; }
  bool isDeleted() const { return state == vsGalaryDeleted; }
  const vDateTime& getDate() const { return date; }
  void setDate(const vDateTime& d) { date.assign(d); }
  vLongSet& getDocuments() { return documents; }
  int32_t getOwnerKind() const { return ownerKind; }
  void setOwnerKind(int32_t kind) { ownerKind = kind; }
  // The children, or null before the first child was added.
  vsGalaryList* getChildren() const { return children.get(); }

  // Items read by the last get: this one and all below it.
  int32_t getReadCount() const { return readCount; }

 protected:
  explicit vsGalaryItem(int32_t type);

 private:
  bool read(vStream* stream, int32_t depth);

  vLongSet documents;
  int32_t ownerKind = 0;
  vString name;
  vString title;
  std::unique_ptr<vsGalaryList> children;
  vsGalaryItem* parent = nullptr;
  int32_t galaryType = mtGalaryFolder;
  int32_t state = vsGalaryPresent;
  vDateTime date;
  int32_t readCount = 0;
};

// A picture item, with an object pointer for the workstation's use (not
// owned). Items of a type other than 0 read from a stream are of this class.
class vsGalaryPicture : public vsGalaryItem {
 public:
  explicit vsGalaryPicture(int32_t type = mtGalaryGif) : vsGalaryItem(type) {}
  ~vsGalaryPicture() override;
  // The type + 1, whatever the flag.
  int32_t getImageIndex(int32_t flag) override;
  void setObject(void* o) { object = o; }
  void* getObject() const { return object; }

 private:
  void* object = nullptr;
};

// The owned children of a folder: folders first, then bmp, jpg and gif
// pictures, each group by title without regard to case.
class vsGalaryList : public vSortedArray {
 public:
  explicit vsGalaryList(int32_t initialLimit = 10);
  int compare(const void* a, const void* b) override;
  vsGalaryItem* item(int32_t i) { return static_cast<vsGalaryItem*>(getItem(i)); }
};

// The gallery of one module.
//
// Stream form: counter (u32, the number of the last picture added); the root
// item. Exported pictures (exportPictures / importPictures): a sequence of
// records up to the end of the stream, each: name (string), size (u32), size
// bytes of the picture.
//
// Picture names that come from outside (a merged gallery, an imported
// package, names turned into file paths) must be bare numeric names with a
// picture extension ("12.gif"); anything else is refused with erFileOpen and
// the name.
class vsGalary : public vStatus {
 public:
  // The root folder is named "Галерея рисунков модуля <module name>". The
  // archive (the module's picture archive, or null) is not owned.
  vsGalary(const char* moduleName, vsDocArchive* archive);
  ~vsGalary() override;
  vsGalary(const vsGalary&) = delete;
  vsGalary& operator=(const vsGalary&) = delete;

  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // Reads the gallery file; clears changed.
  bool load(const char* fileName);
  // Moves deleted pictures out to "Removed" beside the file, drops deleted
  // items, and writes the gallery through a temporary file and a rename.
  bool save(const char* fileName);

  vsGalaryItem* findItem(const char* name);
  vsGalaryItem* findByNumber(uint32_t n);
  vsGalaryItem* getRoot() { return root.get(); }
  uint32_t getCounter() const { return counter; }
  // Raises the counter to n when it is lower: a picture added under a number
  // of its own (the module append) keeps later new pictures off its number.
  void raiseCounter(uint32_t n) {
    if (n > counter) counter = n;
  }

  // Adds a folder, or a picture: a picture of the same title in the folder
  // is replaced (the new one takes its name, the old one is marked deleted),
  // else the picture gets the next number. The folder defaults to the root;
  // the gallery takes the item over.
  bool addItem(vsGalaryItem* item, vsGalaryItem* folder = nullptr);
  // Adds a picture beside others: a title already used becomes
  // "<base>_<i>.<ext>"; the picture always gets the next number.
  bool addPicture(vsGalaryItem* item, vsGalaryItem* folder = nullptr);
  void renameItem(vsGalaryItem* item, const char* title);
  void markDeleted(vsGalaryItem* item);
  // Moves the item into the folder (null: the root); refused when the folder
  // is the item itself or lies below it.
  bool moveItem(vsGalaryItem* item, vsGalaryItem* folder = nullptr);

  // The document joins the root and every picture named in the set (each
  // takes the date and returns to present); the names found leave the set,
  // so what is left are pictures the gallery lacks.
  void addDocument(uint32_t docNo, vSortedStringArrayNoCase* names, const vDateTime& date);
  // The document leaves every picture; a picture left without documents is
  // marked deleted.
  void removeDocument(uint32_t docNo);
  // Every picture keeps only the documents of the set; true when a picture
  // was left without documents and marked deleted.
  bool retainDocuments(const vLongSet& docs);
  // Copies the pictures of the other gallery dated at or after the date.
  // False when a picture was refused for its name (the others are copied).
  bool mergeFrom(vsGalary& other, const vDateTime& date);

  // Appends the picture as binary items of blockSize bytes (0: one item), the
  // last holding the rest; nothing for an empty or missing picture. True
  // unless reading failed.
  bool getPictureBlocks(uint32_t number, vPrmList& list, uint32_t blockSize);
  // Stores the stream (from its start) as picture `number` in the archive;
  // true without an archive.
  bool putPicture(uint32_t number, vStream* stream);
  // Stores the picture files below the folder item from the source folder in
  // the archive (names become "<number>.<ext>") and deletes the files.
  bool moveFilesToArchive(vsGalaryItem* folder, const char* sourceFolder);
  bool exportPictures(const char* pictureFolder, vStream* stream, const vDateTime& date,
                      vProgressSink* progress);
  bool importPictures(const char* pictureFolder, vStream* stream, vProgressSink* progress);
  // Erases archive entries that no item names, then packs the archive.
  bool packArchive();

  bool isChanged() const { return changed != 0; }
  void setChanged(bool on) { changed = on ? 1 : 0; }

  // True for a bare numeric picture name: up to 10 digits (leading zeros
  // allowed) naming a number from 1 to the archive's highest (vsMaxDocNumber),
  // '.', and "bmp", "jpg" or "gif" in any case.
  static bool isPictureName(const char* name);

  // Milliseconds the gallery waits for its archive's lock.
  static constexpr uint32_t archiveWait = 5000;

 private:
  bool refuseName(const char* name);
  bool takeOut(vsGalaryItem* item, const vString& pictureFolder);
  bool purgeDeleted(vsGalaryItem* folder, const vString& pictureFolder);
  bool hasLiveTwin(vsGalaryItem* item);
  bool fromArchive(uint32_t number, vStream* target);
  void takeArchiveError(vStatus& sink);

  uint32_t counter = 0;
  std::unique_ptr<vsGalaryItem> root;
  int32_t changed = 0;
  vsDocArchive* archive;
  int32_t loadedItems = 0;
};
