/*
 * Turns session texts into rows and runs the countdown while a module's sessions leave. open comes
 * first: it resets the countdown and fills the rows. Each tick then lists the other workstations
 * anew and either shows them and counts down, or reports the end.
 */
#include "admin/vlockwait.h"

#include "foundation/vcodepage.h"

std::vector<vLockWaitRow> vParseSessions(const std::vector<vString>& sessions) {
  std::vector<vLockWaitRow> rows;
  for (const vString& s : sessions) {
    std::vector<std::string> fields;
    std::string text = s.c_str();
    size_t from = 0;
    // An empty field in the middle keeps its place; a closing newline adds none: "1\nPC\n" gives
    // two fields.
    while (from < text.size()) {
      size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string f = text.substr(from, end - from);
      if (!f.empty() && f.back() == '\r') f.pop_back();
      fields.push_back(f);
      from = end + 1;
    }
    vLockWaitRow row;
    if (fields.size() > 0) row.admin = fields[0] == "1";
    if (fields.size() > 1) row.computer.assign(fields[1].c_str());
    if (fields.size() > 2) row.user.assign(fields[2].c_str());
    if (fields.size() > 3) row.login.assign(fields[3].c_str());
    rows.push_back(row);
  }
  return rows;
}

vLockWaitModel::vLockWaitModel(bool w, const vString& t, Lister l)
    : waiting(w), title(t), lister(std::move(l)) {}

void vLockWaitModel::open() {
  left = waitSeconds;
  shown = vParseSessions(lister(!waiting));
}

bool vLockWaitModel::tick() {
  const std::vector<vString> sessions = lister(false);
  // From 40, forty ticks with sessions bring left to 0 and the next one ends the wait.
  if (!sessions.empty() && left > 0) {
    shown = vParseSessions(sessions);
    --left;
    return false;
  }
  return true;
}

std::string vLockWaitModel::caption() const {
  const std::string name = vFromCp1251(title.c_str());
  if (!waiting) return "Активные пользователи модуля " + name;
  return "Ожидание блокировки модуля " + name + " (Осталось " + std::to_string(left) + " сек.)";
}
