/*
 * Keeps the prepared jobs in their run order in one vector that owns them. Additions, deletions
 * and the dependence switch end in notify, so the callback finds the vector already in its new
 * state. The lookups hand out plain pointers, good only until the job is deleted, and answer null
 * or -1 for what is not there.
 */
#include "admin/vjobqueue.h"

#include <algorithm>

#include "admin/vadmintexts.h"

bool vJobQueue::add(std::unique_ptr<CAdminJob> job) {
  if (!job) return false;
  // Tested before the append: with 50 jobs queued a 51st still goes in, and the one after it is
  // refused.
  if (count() > maxJobs) {
    vString text;
    text.format(vAdminString(846).c_str(), int(maxJobs));
    if (refused) refused(text);
    return false;
  }
  jobs.push_back(std::move(job));
  notify();
  return true;
}

bool vJobQueue::removeSelected(std::vector<int32_t> indexes) {
  std::sort(indexes.begin(), indexes.end());
  // A repeated index would otherwise delete the job that moved into the freed place.
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  bool removed = false;
  // From the last to the first, so that the indexes stay valid.
  for (auto at = indexes.rbegin(); at != indexes.rend(); ++at) {
    const int32_t i = *at;
    if (i < 0 || i >= count() || jobs[size_t(i)]->isRunning()) continue;
    jobs.erase(jobs.begin() + i);
    removed = true;
  }
  notify();
  return removed;
}

bool vJobQueue::clear() {
  bool removed = false;
  for (int32_t i = count(); i-- > 0;) {
    if (jobs[size_t(i)]->isRunning()) continue;
    jobs.erase(jobs.begin() + i);
    removed = true;
  }
  notify();
  return removed;
}

bool vJobQueue::toggleDependence(int32_t index) {
  if (index <= 0 || index >= count()) return false;
  CAdminJob& j = *jobs[size_t(index)];
  j.setRunAfterSuccess(!j.getRunAfterSuccess());
  notify();
  return true;
}

CAdminJob* vJobQueue::job(int32_t index) const {
  return index >= 0 && index < count() ? jobs[size_t(index)].get() : nullptr;
}

int32_t vJobQueue::indexOf(const CAdminJob* j) const {
  for (size_t i = 0; i < jobs.size(); ++i)
    if (jobs[i].get() == j) return int32_t(i);
  return -1;
}

CAdminJob* vJobQueue::firstQueued() const {
  for (const auto& j : jobs)
    if (j->getState() == jsQueued) return j.get();
  return nullptr;
}

CAdminJob* vJobQueue::next(const CAdminJob* j) const {
  const int32_t i = indexOf(j);
  // Without the test, -1 for an unknown job would become index 0 and give the first job.
  return i >= 0 ? job(i + 1) : nullptr;
}

void vJobQueue::notify() {
  if (changed) changed();
}
