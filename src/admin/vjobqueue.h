// The job queue of the administration sheet: the jobs the pages have
// prepared, in the order the executor runs them. The queue owns its jobs
// from the moment it accepts one; a job stays after it has run, showing its
// final state, until the user deletes it. A running job is never deleted.
// The job list window (CJobQueueList) shows this queue; the executor reads
// it. Every change ends with the change callback (the sheet enables its run
// button and the pages their run-after boxes from it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "admin/vadminjob.h"

class vJobQueue {
 public:
  // More jobs than this already queued refuse the next one.
  static constexpr int32_t maxJobs = 50;

  // Appends the job; false, the job deleted and the refusal shown (string
  // 846 formatted with maxJobs, through `refused`), when the queue already
  // holds more than maxJobs jobs.
  bool add(std::unique_ptr<CAdminJob> job);
  // Deletes the jobs at the given indexes that are not running (indexes
  // outside the queue are ignored). True when one went.
  bool removeSelected(std::vector<int32_t> indexes);
  // Deletes every job that is not running.
  bool clear();
  // Switches the job's dependence on the job before it; false (nothing
  // changed) for the first job or an index outside the queue.
  bool toggleDependence(int32_t index);

  int32_t count() const { return int32_t(jobs.size()); }
  bool isEmpty() const { return jobs.empty(); }
  // The job at index, or null.
  CAdminJob* job(int32_t index) const;
  // The index of the job, -1 when it is not (or no longer) queued.
  int32_t indexOf(const CAdminJob* job) const;
  bool contains(const CAdminJob* job) const { return indexOf(job) >= 0; }
  // The first job still queued, or null.
  CAdminJob* firstQueued() const;
  // The job after the given one, or null (also when it is not queued).
  CAdminJob* next(const CAdminJob* job) const;

  // Called after every change of the queue.
  std::function<void()> changed;
  // Shows the refusal of a job (1251 text); the sheet's error box.
  std::function<void(const vString& text)> refused;

 private:
  void notify();

  std::vector<std::unique_ptr<CAdminJob>> jobs;
};
