// What the system knows of one update package without receiving it, and the
// sorted list of such packages.
//
// A package lies on disk as the package writer's volumes ("law0103l.fst",
// "law0103l.f00" ...) beside its state file ("law0103l.sta"): note lines, an
// empty line, then the descriptor's state-file header. vsUpdatePackage opens
// one from its volumes (reading "update.h" and the state file out of the
// package) or from a state file alone (what a transport lists in an update
// source); vsUpdatePackageList holds the packages of a folder or of a
// package-list answer, ordered for reception. The reception takes packages
// from here as well.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/varray.h"
#include "foundation/vprm.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "service/vsupdatedescriptor.h"

class vFileSystem;
class vStream;

class vsUpdatePackage : public vStatus {
 public:
  // Opens the package at path (its first volume or its state file):
  // enumerates its files ("<name minus the last five characters>?.*") through
  // listing, else fs, else the local file system; then reads the descriptor's
  // header from the state stream when one is given, else "update.h" and the
  // state file from inside the package (flag 1: any "*.sta", 0: the one named
  // after the path). Without a descriptor the status says why.
  vsUpdatePackage(const char* path, vFileSystem* fs, vStream* stateStream, vFileSystem* listing,
                  int32_t flag);
  // An empty package, for reading a stored form.
  vsUpdatePackage();
  ~vsUpdatePackage() override;

  vsUpdateDescriptor* getDescriptor() { return descriptor.get(); }
  bool hasDescriptor() const { return descriptor != nullptr; }
  uint32_t getSize() const { return size; }
  // The descriptor's fromTime is 0. Needs a descriptor.
  bool isReplacement() const { return descriptor->isReplacement(); }
  // "по заказу <from>", "Замена от <to>" or "с <from> по <to>"; built once.
  const vString& getTitle();
  // Appends the volume paths as texts. 1.
  int32_t getFiles(vPrmList& list);
  const vString& getNote() const { return note; }
  const vString& getPath() const { return path; }
  const vString& getVersionText() const { return versionText; }
  const vPrmList& getVolumes() const { return volumes; }

  // Unpacks the entry named like the path's file-name part into a new
  // temporary folder of its own and replaces path with the extracted file's
  // full path. False with the reader's error in the status.
  bool extractFile(vString& path);
  // Removes the folder extractFile made for the path, with its content; a
  // path in any other folder is left alone.
  static void removeExtracted(const vString& path);

  // Stored form (in a package list): the descriptor's stored form, the
  // volumes (vPrmList stored form), path, title, note (texts), flag (i32),
  // size (u32). get makes the descriptor when there is none.
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

 private:
  void findVolumes(vFileSystem* fs);
  void readNote(vStream* stream);
  void readFromStateStream(vStream* stream);
  void readFromPackage(int32_t flag);

  std::unique_ptr<vsUpdateDescriptor> descriptor;
  vString path;
  vString title;
  uint32_t size = 0;
  vString note;
  int32_t flag = 1;
  vPrmList volumes;
  vString versionText;
};

// Packages ordered by module, then endTime ascending, then the later upTime
// first; a package equal in all three is refused. Owns its packages.
// Stored form: i32 count, then the packages.
class vsUpdatePackageList : public vSortedArray {
 public:
  vsUpdatePackageList() : vSortedArray(10, 10) {}

  vsUpdatePackage* package(int32_t i) { return static_cast<vsUpdatePackage*>(getItem(i)); }
  int compare(const void* a, const void* b) override;

  // Rebuilds the list from the packages "???????l.fst" of the folder.
  void scanFolder(const char* folder);
  // Takes a package that has a descriptor and no error and whose key is
  // new; otherwise deletes it. True when kept.
  bool addPackage(vsUpdatePackage* package);

  // 0 when the count cannot be read or written, else 1 (packages read
  // without a descriptor or with an error are dropped).
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
};
