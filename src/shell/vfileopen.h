// "Открыть ...": the kinds of files the open dialog offers, the filter it
// remembers during a run, and the Word import through the outside
// converter.
//
// The converter is a program beside ours ("Kvendolix") with a fixed
// contract: called as `Kvendolix -VX SOURCE TARGET`, it leaves the stored
// document form of SOURCE in TARGET and exits with 0. It is started with an
// argument vector (no shell), from the program's folder, off the main
// thread, and killed when it runs past the time limit or the user stops it.
// The target is a new file in a private folder of the process's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

enum vOpenKind : uint8_t { okDocList, okStoredDocument, okHtml, okWord, okModuleDescription };

struct vOpenFilter {
  std::string label;    // UTF-8, as the dialog shows it
  std::string patterns; // "*.VDQ;*.vdq": both cases (names are case-sensitive here)
  vOpenKind kind;
};

// The filters in order: lists, stored documents, HTML; Word/RTF when the
// program allows opening documents; module descriptions when a local module
// base is there and its state word is not 0.
std::vector<vOpenFilter> vOpenFilters(bool documentOpening, bool localBaseActive);
// "label|patterns|label|patterns" for the window toolkit's file dialog.
std::string vOpenFilterText(const std::vector<vOpenFilter>& filters);
// The process-wide filter index (1-based, 2 at start: "Тексты документов"),
// remembered until the program ends.
int32_t& vOpenFilterIndex();

// The converter's path and log in the program's folder.
std::string vConverterPath(const std::string& programFolder);
std::string vConverterLogPath(const std::string& programFolder);
// {"-VX", source, target}
std::vector<std::string> vConverterArguments(const std::string& source, const std::string& target);

enum vRunState : uint8_t { rsExited, rsMissing, rsNotStarted, rsTimedOut, rsStopped };
struct vRunResult {
  vRunState state = rsNotStarted;
  int32_t exitCode = -1; // when exited
  int32_t error = 0;     // errno of a failed start
  bool ok() const { return state == rsExited && exitCode == 0; }
};

// Starts the program (an absolute path; rsMissing when it is no executable
// regular file) with the arguments in the folder, standard streams on
// /dev/null, and waits at most limitMs; a set stop flag or the limit kills
// it (SIGKILL to its process group) and reaps it.
vRunResult vRunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder, uint32_t limitMs,
                       const std::atomic<bool>* stop = nullptr);

// A new empty file "<private folder>/XXXXXX.sdf" (mode 0600) in a folder
// made for it (mode 0700) under the process's temporary folder; empty on
// failure.
std::string vPrivateImportTarget();

// The Word import: target empty -> a private target (filled in). The
// converter's old log is removed first. True only when the converter exited
// with 0. result (may be null) says how it ended.
bool ImportWordDocument(const std::string& source, std::string& target,
                        const std::string& programFolder, uint32_t limitMs,
                        const std::atomic<bool>* stop = nullptr, vRunResult* result = nullptr);

// Page setup. The view settings keep the margins in hundredths of a
// millimetre, the page-setup dialog shows whole millimetres.
struct vMargins {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const vMargins& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
int32_t vHundredthsToMm(int32_t hundredths); // rounded
int32_t vMmToHundredths(int32_t mm);
// A margin lies outside the printable area.
bool vMarginsBelowMinimum(const vMargins& chosen, const vMargins& minimum);
// The margins stored after the dialog's OK: the chosen ones, or all four at
// the printer's minimum when one is below it and the user agreed to
// "Одно или несколько полей лежат вне области печати.\nУвеличить ширину
// соответствующих полей?".
vMargins vMarginsAfterSetup(const vMargins& chosen, const vMargins& minimum, bool widen);

// The window kind under which the module wizard (a later library) opens a
// module description chosen in the open dialog.
constexpr int32_t wkModuleDescription = 110;
