// The sample module base generator (see samplegen.h).
//
// Every document is made from random streams that depend only on the seed, the
// module id, the document's index and the stream's purpose (header, body), so
// a document can be made alone, in any order, and a link to another document
// can name that document's header without making its body.
#include "samplegen.h"

#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "searchcore/vshtmlescape.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vsdocstore.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsdocarchive.h"
#include "storage/vsgalary.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

// ---------------------------------------------------------------- texts
// Built-in lists, in UTF-8 here and turned into code page 1251 where used.

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list args, again;
  va_start(args, fmt);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, args);
  std::string out(size_t(length > 0 ? length : 0), '\0');
  if (length > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  va_end(args);
  return out;
}

// A kind of document: its name (also the dictionary item of field 7), who
// issues it and how its numbers look.
struct KindSpec {
  const char* name;
  std::vector<const char*> authorities;
  const char* numberFormat; // one %d
  uint32_t weight;          // how often, relative to the module's other kinds
};

// A subject: the end of a title ("о налогах и сборах", prepositional case
// with its preposition), its rubric path and its keywords.
struct Subject {
  const char* phrase;
  const char* rubric;
  std::vector<const char*> keywords;
};

struct ModuleSpec {
  int32_t id;
  const char* folder;
  const char* name;
  const char* description;
  std::vector<KindSpec> kinds;
  const char* titlePrefix;   // before the subject phrase; empty: "О ..." alone
  const char* sectionFormat; // heading of a part, one %d
  std::vector<const char*> headings;
  std::vector<const char*> publications;
};

const std::vector<Subject>& subjects() {
  static const std::vector<Subject> list = {
      {"о налогах и сборах", "Финансы\\Налоги и сборы", {"налог", "сбор", "налогоплательщик"}},
      {"о бухгалтерском учете",
       "Финансы\\Бухгалтерский учет",
       {"бухгалтерский учет", "отчетность"}},
      {"о банках и банковской деятельности",
       "Финансы\\Банковская деятельность",
       {"банк", "кредитная организация"}},
      {"о бюджетной классификации", "Финансы\\Бюджет", {"бюджет", "классификация"}},
      {"о государственной гражданской службе",
       "Государство\\Государственная служба",
       {"гражданская служба", "служащий"}},
      {"о порядке рассмотрения обращений граждан",
       "Государство\\Обращения граждан",
       {"обращение", "гражданин"}},
      {"о защите прав потребителей",
       "Гражданское право\\Защита прав потребителей",
       {"потребитель", "услуга", "товар"}},
      {"о несостоятельности (банкротстве)",
       "Гражданское право\\Банкротство",
       {"банкротство", "кредитор"}},
      {"о минимальном размере оплаты труда",
       "Труд и занятость\\Оплата труда",
       {"заработная плата", "работник"}},
      {"о социальной защите инвалидов",
       "Социальное обеспечение\\Инвалиды",
       {"инвалид", "социальная защита"}},
      {"об охране окружающей среды",
       "Природопользование\\Охрана окружающей среды",
       {"экология", "охрана природы"}},
      {"о персональных данных",
       "Информация\\Персональные данные",
       {"персональные данные", "оператор"}},
      {"об электронной подписи",
       "Информация\\Электронная подпись",
       {"электронная подпись", "сертификат"}},
      {"об образовании", "Образование\\Общие вопросы", {"образование", "учебное заведение"}},
      {"о пожарной безопасности",
       "Безопасность\\Пожарная безопасность",
       {"пожарная безопасность", "надзор"}},
      {"о лицензировании отдельных видов деятельности",
       "Предпринимательство\\Лицензирование",
       {"лицензия", "лицензиат"}},
      {"о государственной регистрации юридических лиц",
       "Предпринимательство\\Регистрация юридических лиц",
       {"регистрация", "юридическое лицо"}},
      {"о связи", "Связь\\Общие вопросы", {"связь", "оператор связи"}},
      {"об архивном деле", "Культура\\Архивное дело", {"архив", "документ"}},
  };
  return list;
}

const std::vector<const char*>& generalKeywords() {
  static const std::vector<const char*> list = {
      "порядок", "ответственность", "контроль", "срок", "полномочия", "отчет", "штраф", "реестр"};
  return list;
}

const std::vector<ModuleSpec>& moduleSpecs() {
  static const std::vector<ModuleSpec> list = {
      {1,
       "law",
       "Законодательство",
       "Федеральные законы, указы, постановления, приказы и письма",
       {
           {"Федеральный закон",
            {"Государственная Дума Федерального Собрания Российской Федерации"},
            "%d-ФЗ",
            3},
           {"Указ", {"Президент Российской Федерации"}, "%d", 2},
           {"Постановление", {"Правительство Российской Федерации"}, "%d", 4},
           {"Распоряжение", {"Правительство Российской Федерации"}, "%d-р", 1},
           {"Приказ",
            {"Министерство финансов Российской Федерации",
             "Министерство экономического развития Российской Федерации",
             "Министерство труда и социальной защиты Российской Федерации",
             "Федеральная налоговая служба"},
            "%dн",
            3},
           {"Письмо",
            {"Министерство финансов Российской Федерации", "Федеральная налоговая служба"},
            "03-04-05/%d",
            2},
       },
       "",
       "Статья %d.",
       {"Общие положения", "Основные понятия", "Сфера применения", "Права и обязанности сторон",
        "Порядок исполнения", "Контроль и надзор", "Ответственность", "Переходные положения",
        "Заключительные положения", "Порядок вступления в силу"},
       {"Российская газета", "Собрание законодательства Российской Федерации",
        "Бюллетень нормативных актов федеральных органов исполнительной власти"}},
      {2,
       "court",
       "Судебная практика",
       "Постановления пленумов, определения и решения судов",
       {
           {"Постановление Пленума",
            {"Верховный Суд Российской Федерации", "Высший Арбитражный Суд Российской Федерации"},
            "%d",
            3},
           {"Определение",
            {"Конституционный Суд Российской Федерации", "Верховный Суд Российской Федерации"},
            "%d-О",
            3},
           {"Решение",
            {"Арбитражный суд города Москвы", "Арбитражный суд Московской области"},
            "А40-%d",
            2},
           {"Обзор судебной практики", {"Верховный Суд Российской Федерации"}, "%d", 1},
       },
       "О некоторых вопросах применения законодательства ",
       "Раздел %d.",
       {"Общие положения", "Обстоятельства дела", "Вопросы применения норм", "Доводы сторон",
        "Выводы суда", "Резолютивная часть"},
       {"Бюллетень Верховного Суда Российской Федерации",
        "Вестник Высшего Арбитражного Суда Российской Федерации"}},
  };
  return list;
}

// Values of the status field (dictionary items 1 to 4) and their shares.
const char* const kStatuses[] = {"Действует", "Утратил силу", "Не вступил в силу", "Изменен"};
const uint32_t kStatusShares[] = {70, 15, 5, 10};

// Link types of the description, by their number there ("LinkType1" to
// "LinkType3"). A link in a body goes from the citing, amending or repealing
// document to the one it names, so it names its type by the lower-case
// letter: type t is 'a' + t - 1 (an upper-case letter would turn the link
// round, making the named document the one that cites).
enum LinkKind : int32_t { linkRefers = 1, linkAmends = 2, linkRepeals = 3 };
char linkLetter(int32_t type) {
  return char('a' + type - 1);
}

// The span of adoption dates: documents are spread over it in index order,
// so that a later document (which may amend or cite earlier ones) is younger.
const int32_t kFirstYear = 1992;
const uint32_t kSpanDays = 11680; // to the end of 2023

// ---------------------------------------------------------------- random

// One random stream of a document: std::mt19937 and std::seed_seq are
// specified exactly by the standard, and the helpers below avoid the library's
// distributions (which are not), so the same seed gives the same values with
// every standard library.
class SampleRandom {
 public:
  SampleRandom(uint32_t seed, int32_t moduleId, int32_t index, uint32_t purpose) {
    std::seed_seq sequence{seed, uint32_t(moduleId), uint32_t(index), purpose};
    engine.seed(sequence);
  }
  uint32_t below(uint32_t n) { return n ? uint32_t(engine() % n) : 0; }
  int32_t range(int32_t low, int32_t high) {
    return low + int32_t(below(uint32_t(high - low + 1)));
  }
  bool percent(uint32_t p) { return below(100) < p; }
  // An index chosen by weights.
  template <typename Weights>
  size_t weighted(const Weights& weights) {
    uint32_t total = 0;
    for (uint32_t w : weights) total += w;
    uint32_t pick = below(total);
    size_t i = 0;
    for (uint32_t w : weights) {
      if (pick < w) return i;
      pick -= w;
      ++i;
    }
    return 0;
  }

 private:
  std::mt19937 engine;
};

enum Purpose : uint32_t {
  purposeHeader = 1,
  purposeBody = 2,
  purposePicture = 3,
  purposeLayout = 4
};

// ---------------------------------------------------------------- helpers

// Text for the stored document format: the four characters that the format
// reserves become entities.
std::string escapeHtml(const std::string& text) {
  return vsHtmlEscaped(text);
}

std::string upper1251(const std::string& text) {
  vString s(text.c_str());
  s.toUpper();
  return s.c_str();
}

std::string capitalize1251(const std::string& text) {
  if (text.empty()) return text;
  std::string out = text;
  out[0] = char(vCharUpper((unsigned char)out[0]));
  return out;
}

vDate dayAfter(const vDate& date, int32_t days) {
  vDate out;
  out.setDayNumber(date.getDayNumber() + uint32_t(days));
  return out;
}

std::string dateText(const vDate& date) {
  return format("%02d.%02d.%04d", date.getDay(), date.getMonth(), date.getYear());
}

// A path under a folder, in the system's '/' style.
vString pathOf(const vString& folder, const char* name) {
  vString path(folder);
  path.setUnixStyle();
  path.addTrailingSeparator();
  path.append(name);
  return path;
}

// Writes bytes as a whole file: a temporary file in the same folder, then a
// rename over the name, so that a failure never leaves half a file.
bool writeWholeFile(const vString& path, const void* data, size_t size, vStatus& status) {
  vString folder = path.getDirectory();
  vTempFileStream file(folder.c_str());
  if (!file.writeBlock(data, uint32_t(size)) || !file.commit(path.c_str())) {
    status.setError(erFileWrite, path.c_str());
    return false;
  }
  return true;
}

} // namespace

// ---------------------------------------------------------------- header

// What identifies a document and what it refers to; everything a link to the
// document needs, made without its body.
struct vsSampleGenerator::Header {
  struct Link {
    int32_t module; // module position in the generator
    int32_t index;  // document index there
    int32_t type;   // linkRefers, linkAmends, linkRepeals
  };

  size_t kind = 0;
  std::vector<size_t> authorities;
  std::string number;
  vDate accepted;
  vDate inForce;
  size_t subject = 0;
  int32_t amends = -1; // the index of the document this one amends, or -1
  size_t amendedKind = 0;
  size_t status = 0; // 0-based dictionary item of the status field
  std::vector<Link> links;
  std::vector<size_t> extraRubrics;
  size_t publication = 0;
  int32_t issue = 0;
  uint32_t noteProse = 0;
  int32_t noteKind = 0; // 0 none, 1 a fixed remark, 2 prose
};

vsSampleGenerator::Header vsSampleGenerator::makeHeader(int32_t m, int32_t index) const {
  const vsSampleModule& module = modules[size_t(m)];
  const ModuleSpec& spec = moduleSpecs()[size_t(m)];
  SampleRandom rng(options.seed, module.id, index, purposeHeader);
  Header h;

  std::vector<uint32_t> kindWeights;
  for (const KindSpec& k : spec.kinds) kindWeights.push_back(k.weight);
  h.kind = rng.weighted(kindWeights);
  const KindSpec& kind = spec.kinds[h.kind];
  h.authorities.push_back(rng.below(uint32_t(kind.authorities.size())));
  if (kind.authorities.size() > 1 && rng.percent(15)) {
    size_t second = rng.below(uint32_t(kind.authorities.size()));
    if (second != h.authorities[0]) h.authorities.push_back(second);
  }
  h.number = cp(format(kind.numberFormat, rng.range(1, 999)).c_str());

  const uint32_t documents = uint32_t(std::max(module.documents, 1));
  const uint32_t day = uint32_t(uint64_t(index) * kSpanDays / documents) + rng.below(20);
  h.accepted = dayAfter(vDate(kFirstYear, 1, 1), int32_t(std::min(day, kSpanDays)));
  h.status = rng.weighted(kStatusShares);
  h.inForce = dayAfter(h.accepted, h.status == 2 ? rng.range(200, 400) : rng.range(10, 180));
  h.subject = rng.below(uint32_t(subjects().size()));

  // Links to earlier documents of this module: an amendment takes its
  // target's subject; a few documents repeal an older one; the rest cite.
  if (index > 0) {
    if (m == 0 && rng.percent(25)) {
      h.amends = int32_t(rng.below(uint32_t(index)));
      h.links.push_back({m, h.amends, linkAmends});
    }
    const int32_t cites = rng.range(0, 3);
    for (int32_t c = 0; c < cites; ++c)
      h.links.push_back({m, int32_t(rng.below(uint32_t(index))), linkRefers});
    if (rng.percent(5)) h.links.push_back({m, int32_t(rng.below(uint32_t(index))), linkRepeals});
  }
  // Court documents apply the legislation of the first module.
  if (m == 1 && modules[0].documents > 0 && rng.percent(60)) {
    const uint32_t reach = uint32_t(std::min(index + 1, modules[0].documents));
    h.links.push_back({0, int32_t(rng.below(reach)), linkRefers});
  }
  if (rng.percent(30)) h.extraRubrics.push_back(rng.below(uint32_t(subjects().size())));
  h.publication = rng.below(uint32_t(spec.publications.size()));
  h.issue = rng.range(1, 250);
  h.noteKind = rng.percent(30) ? 2 : rng.percent(30) ? 1 : 0;
  h.noteProse = rng.below(0xFFFFFFFFu);
  return h;
}

vsSampleGenerator::Header vsSampleGenerator::fullHeader(int32_t m, int32_t index) const {
  // An amendment is about its target's subject and names the target's kind
  // in its title. Only the target's own header is made, so a chain of
  // amendments costs two headers, not a walk down the chain.
  Header h = makeHeader(m, index);
  if (h.amends >= 0) {
    const Header target = makeHeader(m, h.amends);
    h.subject = target.subject;
    h.amendedKind = target.kind;
  }
  return h;
}

// ---------------------------------------------------------------- generator

vsSampleGenerator::vsSampleGenerator(const vsSampleOptions& options) : options(options) {}

vsSampleGenerator::~vsSampleGenerator() = default;

namespace {

// The prose of a folder, read once per process: every generator of a test
// run draws from the same files, and reading and converting them is most of
// the making of a small base. Null when the folder holds too little prose.
std::shared_ptr<const std::vector<std::string>> readProse(const char* folder) {
  namespace fs = std::filesystem;
  auto proseTexts = std::make_shared<std::vector<std::string>>();
  // The collections of sayings on subjects a legal text may touch (the
  // package also holds jokes and love poems); each is a text file beside
  // its index ".dat". A collection missing from the folder is left out.
  static const char* const collections[] = {
      "art",           "book",   "citates",      "conscience", "education",   "freewill",
      "friendship",    "future", "genious",      "happy",      "human_being", "knowledge",
      "life",          "polit",  "russia_today", "success",    "time",        "truth",
      "truth_and_lie", "war",    "wealth",       "work",
  };
  std::vector<fs::path> files;
  for (const char* name : collections) {
    std::error_code error;
    const fs::path path = fs::path(folder) / name;
    if (fs::is_regular_file(path, error)) files.push_back(path);
  }

  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string line, fortune;
    auto finish = [&] {
      // One fortune: its lines joined by single blanks.
      std::string text;
      bool blank = false;
      for (char c : fortune) {
        const bool isBlank = (unsigned char)c <= ' ';
        if (isBlank) {
          blank = !text.empty();
          continue;
        }
        if (blank) text += ' ';
        blank = false;
        text += c;
      }
      fortune.clear();
      if (text.empty()) return;
      const std::string converted = vToCp1251(text);
      // Characters that code page 1251 lacks come back as '?'.
      if (std::count(converted.begin(), converted.end(), '?') !=
          std::count(text.begin(), text.end(), '?'))
        return;
      if (converted.size() < 30 || converted.size() > 600) return;
      proseTexts->push_back(converted);
    };
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "%") {
        finish();
        continue;
      }
      // The author's line "-- Name" is not prose.
      const size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line.compare(first, 2, "--") == 0) continue;
      fortune += line;
      fortune += ' ';
    }
    finish();
  }
  if (proseTexts->size() < 100) return nullptr;
  return proseTexts;
}

} // namespace

bool vsSampleGenerator::loadProse(const char* folder) {
  static std::mutex lock;
  static auto* read = new std::map<std::string, std::shared_ptr<const std::vector<std::string>>>;
  {
    std::lock_guard<std::mutex> guard(lock);
    auto known = read->find(folder);
    if (known == read->end()) known = read->emplace(folder, readProse(folder)).first;
    proseTexts = known->second;
  }
  if (!proseTexts) {
    setError(erFileOpen, folder);
    return false;
  }
  return true;
}

const std::string& vsSampleGenerator::prose(uint32_t n) const {
  return (*proseTexts)[n % proseTexts->size()];
}

bool vsSampleGenerator::layout(const char* targetFolder) {
  modules.clear();
  if (options.modules < 1 || options.modules > 2 || options.documents < 0) {
    setError(erServe, cp(" Модулей может быть 1 или 2, документов не меньше 0.").c_str());
    return false;
  }
  if (!proseTexts && !loadProse()) return false;

  target.assign(targetFolder);
  target.setUnixStyle();
  target.makeFullPath(vGetCurrentFolder().c_str());
  target.addTrailingSeparator();

  for (int32_t m = 0; m < options.modules; ++m) {
    const ModuleSpec& spec = moduleSpecs()[size_t(m)];
    vsSampleModule module;
    module.id = spec.id;
    module.name.assign(cp(spec.name).c_str());
    module.folderName.assign(spec.folder);
    module.folder = pathOf(target, spec.folder);
    module.folder.addTrailingSeparator();
    module.descriptionPath = pathOf(module.folder, (std::string(spec.folder) + ".mdf").c_str());
    module.sourcePath = pathOf(module.folder, "src");
    module.archivePath = pathOf(module.folder, "arx");
    module.archivePath.addTrailingSeparator();
    module.imagesPath = pathOf(module.folder, "images");
    module.documents = options.documents;
    module.showcase = m == 0 && options.showcase && options.documents > 0 ? 3 : 0;

    // A few pictures: one per twenty documents, at least two (when there
    // are two documents), at most fifty. Each is shown by the document at
    // its even share of the index range and by one more document.
    const int32_t n = module.documents;
    const int32_t pictures = n == 0 ? 0 : std::min(50, std::max(std::min(n, 2), n / 20));
    SampleRandom rng(options.seed, module.id, 0, purposeLayout);
    for (int32_t p = 1; p <= pictures; ++p) {
      vsSamplePicture picture;
      picture.number = p;
      picture.name.format("%d.jpg", p);
      picture.title.assign((cp("Схема") + format(" %d.jpg", p)).c_str());
      picture.width = 96 + 16 * rng.range(0, 6);
      picture.height = 64 + 16 * rng.range(0, 4);
      if (!vsMakeSampleJpeg(rng.below(0xFFFFFFFFu), picture.width, picture.height, picture.jpeg)) {
        modules.clear();
        setError(erPicture, picture.name.c_str());
        return false;
      }
      module.shows.push_back({int32_t(int64_t(p - 1) * n / pictures), p});
      module.shows.push_back({int32_t(rng.below(uint32_t(n))), p});
      module.pictures.push_back(std::move(picture));
    }
    std::sort(module.shows.begin(), module.shows.end());
    module.shows.erase(std::unique(module.shows.begin(), module.shows.end()), module.shows.end());
    // Attachments: a text file for every seventh document, a few kilobytes
    // of its prose, numbered after the document's index.
    for (int32_t i = 3; options.attachments && i < n; i += 7) {
      vsSampleAttachment attachment;
      attachment.index = i;
      attachment.number = i + 1;
      attachment.link.format("/%d/%d.txt", int(module.id), int(attachment.number));
      attachment.title.assign((cp("Приложение") + format(" %d.txt", attachment.number)).c_str());
      attachment.bytes = cp("Приложение к документу") + format(" %u\r\n", module.docNo(i));
      for (uint32_t k = 0; attachment.bytes.size() < 2048 + 512 * uint32_t(i % 5); ++k)
        attachment.bytes += prose(uint32_t(i) * 31 + k) + "\r\n";
      module.attachments.push_back(std::move(attachment));
    }
    modules.push_back(std::move(module));
  }
  return true;
}

// ---------------------------------------------------------------- description

namespace {

// The lines of an INI text in code page 1251, turned into code page 866 at the
// end (the form of a module description).
class IniText {
 public:
  void section(const std::string& name) {
    if (!text.empty()) text += "\r\n";
    text += "[" + name + "]\r\n";
  }
  void key(const std::string& k, const std::string& value) { text += k + "=" + value + "\r\n"; }
  void key(const std::string& k, int32_t value) { key(k, std::to_string(value)); }
  void flag(const std::string& k, bool value) { key(k, std::string(value ? "True" : "False")); }
  // False with the offending text when a character has no place in 866.
  bool toOem(std::string& out, std::string& offending) const {
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = (unsigned char)text[i];
      const unsigned char o = vCharToOem(c);
      if (o == '?' && c != '?') {
        const size_t start = text.rfind('\n', i);
        offending = text.substr(start == std::string::npos ? 0 : start + 1, 60);
        return false;
      }
      out[i] = char(o);
    }
    return true;
  }

 private:
  std::string text;
};

// A field of the description: its place, section, name, id and the keys that
// follow "FieldType".
struct FieldSpec {
  int32_t id;
  const char* section;
  const char* name;
  const char* type; // null for the built-in fields
};

const FieldSpec kFields[] = {
    {1, "DateLoad", "Дата попадания", nullptr},
    {2, "DateChange", "Дата изменения", nullptr},
    {3, "WrdName", "Слова в названии", nullptr},
    {4, "WrdText", "Слова в тексте", nullptr},
    {5, "DocText", "Текст документа", nullptr},
    {6, "DocName", "Наименование документа", nullptr},
    {sfKind, "DocKind", "Вид документа", "Line"},
    {sfAuthority, "Authority", "Принявший орган", "Line"},
    {sfNumber, "DocNumber", "Номер документа", "ShortLine"},
    {sfDateAccept, "DateAccept", "Дата принятия", "Date"},
    {sfDateStart, "DateStart", "Дата вступления в силу", "LongDate"},
    {sfStatus, "DocStatus", "Статус", "Line"},
    {sfRubric, "Rubric", "Рубрикатор", "Rubric"},
    {sfKeywords, "KeyTerms", "Ключевые слова", "Line"},
    {sfRegNumber, "RegNumber", "Регистрационный номер", "ShortLine"},
    {sfDateReg, "DateReg", "Дата регистрации", "Date"},
    {sfPages, "Pages", "Количество страниц", "Number"},
    {sfNote, "Note", "Примечание", "Memo"},
    {sfPublication, "Publication", "Источник публикации", "Memo"},
};

} // namespace

bool vsSampleGenerator::makeDescription(int32_t m, std::string& out) {
  const vsSampleModule& module = modules[size_t(m)];
  const ModuleSpec& spec = moduleSpecs()[size_t(m)];
  const int32_t fieldCount = int32_t(std::size(kFields));
  IniText ini;

  ini.section("Module");
  ini.key("Id", module.id);
  ini.key("Name", module.name.c_str());
  ini.key("Description", cp(spec.description));
  ini.key("CodePage", std::string("windows-1251"));
  ini.key("StatusField", int32_t(sfStatus));
  ini.flag("ShowStatusIcon", true);
  ini.flag("ShowStatusText", true);
  ini.flag("ShowAttachment", true);
  ini.flag("TextUpload", true);
  ini.key("FieldCount", fieldCount);
  ini.key("TemplateCount", 0);
  ini.key("PageCount", 4);

  for (int32_t k = 0; k < fieldCount; ++k) {
    const FieldSpec& f = kFields[k];
    ini.section(format("Module.%d", k + 1));
    ini.key("Section", std::string(f.section));
    ini.section(f.section);
    ini.key("Name", cp(f.name));
    ini.key("ID", f.id);
    if (!f.type) continue; // the built-in fields take nothing more
    ini.key("FieldType", std::string(f.type));
    switch (f.id) {
      case sfKind:
        ini.flag("Sortable", true);
        ini.flag("Filterable", true);
        ini.flag("Fast", true);
        ini.key("DictionaryItems", int32_t(spec.kinds.size()));
        for (size_t i = 0; i < spec.kinds.size(); ++i)
          ini.key(format("DictionaryItems%d", int(i + 1)), cp(spec.kinds[i].name));
        ini.flag("Request", true);
        ini.flag("Need", true);
        break;
      case sfAuthority:
        ini.flag("Sortable", true);
        ini.flag("Filterable", true);
        ini.key("Case", std::string("NO"));
        ini.flag("Request", true);
        ini.flag("MultiCount", true);
        break;
      case sfNumber:
        ini.key("Sort", 2);
        ini.flag("Fast", true);
        break;
      case sfDateAccept:
        ini.key("Sort", 1);
        ini.flag("Need", true);
        break;
      case sfDateStart:
        ini.flag("Sortable", true);
        break;
      case sfStatus:
        ini.flag("Filterable", true);
        ini.key("DictionaryItems", int32_t(std::size(kStatuses)));
        for (size_t i = 0; i < std::size(kStatuses); ++i)
          ini.key(format("DictionaryItems%d", int(i + 1)), cp(kStatuses[i]));
        ini.flag("Request", true);
        break;
      case sfRubric:
        ini.key("Case", std::string("NO"));
        ini.flag("Request", true);
        ini.flag("MultiCount", true);
        break;
      case sfKeywords:
        ini.key("Case", std::string("LOW"));
        ini.flag("AutoDel", false);
        ini.flag("Request", true);
        ini.flag("MultiCount", true);
        break;
      case sfRegNumber:
        ini.flag("Fast", true);
        ini.flag("Auto", true);
        ini.key("Format", cp("Р-#"));
        ini.key("Len", vsSampleRegNumberLength);
        break;
      case sfDateReg:
        // An automatic date: copies the adoption date when left empty.
        ini.flag("Auto", true);
        ini.key("Format", int32_t(sfDateAccept));
        break;
      case sfNote:
      case sfPublication:
        ini.key("Case", std::string("NO"));
        break;
      default:
        break;
    }
    ini.flag("Visible", true);
  }

  ini.section("Index");
  ini.key("MinWordLen", 3);
  ini.flag("Latin", false);
  ini.flag("Name", true);
  ini.flag("Text", true);
  ini.flag("Navigator", true);
  // The second module keeps hyphenated words whole ("Северо-Западный").
  if (m == 1) ini.key("Exclude", std::string("-"));

  ini.section("Scheme");
  ini.key("SortField", int32_t(sfDateAccept));

  // Speed search: the adoption date, the issuing authority, the document
  // number and the key terms are recognised in a free text.
  ini.section("SpeedSearch");
  ini.key("Field1", int32_t(sfDateAccept));
  ini.key("Weight1", 3);
  ini.key("Field2", int32_t(sfAuthority));
  ini.key("Field3", int32_t(sfNumber));
  ini.key("Field4", int32_t(sfKeywords));
  ini.section(format("Field%dAliases", int(sfAuthority)));
  ini.key(cp("Правительство Российской Федерации"), cp("Правительство РФ;Кабинет министров"));
  ini.key(cp("Президент Российской Федерации"), cp("Президент РФ"));

  // The search card: the document card's fields, the quick search, the
  // options and the stored queries.
  ini.section("Page1");
  ini.key("PageName", cp("Карточка"));
  ini.key("TopLeft", int32_t(sfKind));
  ini.key("TopRight", int32_t(sfDateAccept));
  ini.key("BottomLeft", int32_t(sfRubric));
  ini.key("BottomRight", int32_t(sfAuthority));
  ini.section("Page2");
  ini.key("PageName", cp("Быстрый поиск"));
  ini.key("Type", std::string("ModulePage"));
  ini.section("Page3");
  ini.key("PageName", cp("Дополнительно"));
  ini.key("Type", std::string("OptionPage"));
  ini.section("Page4");
  ini.key("PageName", cp("Запросы"));
  ini.key("Type", std::string("RequestPage"));

  // The search wizard: a question, the words of the text, the kind, the
  // rubric and the adoption date (with events), the result and the list;
  // and the occurrences of words standing close together.
  ini.section("Wizard");
  ini.key("PageCount", 8);
  ini.key("SpeedPage", 1);
  ini.key("HelpQuestion", cp("Ответьте на вопрос: от ответа зависит следующий шаг поиска."));
  ini.key("HelpWords", cp("Введите слова, которые встречаются в тексте документа."));
  ini.key("HelpKind", cp("Отметьте виды документов, которые вы ищете."));
  ini.key("HelpRubric", cp("Выберите тему документа в рубрикаторе."));
  ini.key("HelpDate", cp("Выберите событие или введите даты принятия документа."));
  ini.key("HelpBlocks", cp("Введите слова и выберите, насколько близко они стоят в тексте."));
  struct WizardPage {
    const char* name;
    const char* type;
    int32_t field;
    const char* desc;
    const char* help;
    int32_t choice1, choice2, result;
  };
  const WizardPage wizardPages[] = {
      {"Вопрос", "Question", 0, "Что вы знаете об искомом документе?", "HelpQuestion", 2, 3, 6},
      {"Слова", nullptr, 4, "Введите слова из текста документа", "HelpWords", 4, 3, 6},
      {"Вид документа", nullptr, sfKind, "Отметьте вид документа", "HelpKind", 5, 5, 6},
      {"Рубрика", nullptr, sfRubric, "Выберите рубрику документа", "HelpRubric", 3, 3, 6},
      {"Дата", nullptr, sfDateAccept, "Когда принят документ?", "HelpDate", 6, 6, 6},
      {"Результат", "InfoPage", 0, "Где лежат найденные документы", nullptr, 7, 7, 7},
      {"Список", "DocList", 0, nullptr, nullptr, 0, 0, 0},
      {"Вхождения", "BlockList", 0, "Где в текстах стоят слова?", "HelpBlocks", 0, 0, 6},
  };
  for (size_t i = 0; i < std::size(wizardPages); ++i) {
    const WizardPage& p = wizardPages[i];
    ini.section(format("WizardPage%d", int(i + 1)));
    ini.key("PageName", cp(p.name));
    if (p.type) ini.key("Type", std::string(p.type));
    if (p.field) ini.key("Field", p.field);
    if (p.field) ini.key("Weight", 1);
    if (p.desc) ini.key("Desc", cp(p.desc));
    if (p.help) ini.key("Help", std::string(p.help));
    if (p.choice1) ini.key("Choice1", p.choice1);
    if (p.choice2) ini.key("Choice2", p.choice2);
    if (p.result) ini.key("Result", p.result);
    if (p.field == sfDateAccept) ini.key("Events", std::string("Events"));
    if (p.type && std::string(p.type) == "InfoPage") {
      ini.key("DateField", int32_t(sfDateAccept));
      ini.key("StatusField", int32_t(sfStatus));
      ini.key("StatusValue", 1);
    }
    if (i == 0) {
      ini.key("Choice1Name", cp("Слова из его текста"));
      ini.key("Choice2Name", cp("Его вид"));
      ini.key("Choice3Name", cp("Его тему"));
      ini.key("Choice3", 4);
      ini.key("Choice4Name", cp("Слова, стоящие рядом"));
      ini.key("Choice4", 8);
    }
  }
  // The events of the date page: a day, ranges, after and before a day.
  ini.section("Events");
  ini.key("OnDate1", std::string("Constitution"));
  ini.key("OnDateRange1", std::string("Decade"));
  ini.key("OnAfter1", std::string("CivilCode"));
  ini.key("OnBefore1", std::string("CivilCode"));
  ini.section("Constitution");
  ini.key("Name", cp("Принятие Конституции"));
  ini.key("Constitution1", cp("12 декабря 1993 года;12.12.1993"));
  ini.key("Constitution2", cp("Неделя после принятия;12.12.1993;7"));
  ini.key("Constitution3", cp("Месяц вокруг выбранной даты;30"));
  ini.section("Decade");
  ini.key("Name", cp("Десятилетия"));
  ini.key("Decade1", cp("Девяностые;01.01.1992;31.12.1999"));
  ini.key("Decade2", cp("Двухтысячные;01.01.2000;31.12.2009"));
  // An occurrence without a text is not offered.
  ini.key("Decade3", cp(";01.01.2010;31.12.2019"));
  ini.key("Decade4", cp("Десятые и позже;01.01.2010;31.12.2023"));
  ini.section("CivilCode");
  ini.key("Name", cp("Гражданский кодекс вступил в силу"));
  ini.key("CivilCode1", cp("1 января 1995 года;01.01.1995"));

  // The search diagram: three layers over the sample modules, crossed by
  // three sectors; the innermost layer is not divided.
  {
    const std::string first = std::to_string(modules[0].id);
    const std::string both =
        modules.size() > 1 ? first + ";" + std::to_string(modules[1].id) : first;
    const std::string second = modules.size() > 1 ? std::to_string(modules[1].id) : first;
    struct Shape {
      const char* name;
      std::string modules;
      int32_t r, g, b, t, diff;
    };
    const Shape layers[] = {{"Законодательство", both, 250, 240, 160, 255, 1},
                            {"Нормативные акты", first, 160, 210, 250, 255, 1},
                            {"Практика", second, 200, 240, 190, 255, 0}};
    for (size_t i = 0; i < std::size(layers); ++i) {
      const Shape& l = layers[i];
      ini.section(format("InfoLayer%d", int(i + 1)));
      ini.key("Name", cp(l.name));
      ini.key("Modules", l.modules);
      ini.key("R", l.r);
      ini.key("G", l.g);
      ini.key("B", l.b);
      ini.key("T", l.t);
      ini.key("Diff", l.diff);
      ini.key("FR", 0);
      ini.key("FG", 0);
      ini.key("FB", 128);
      ini.key("FD", 18);
      ini.key("IR", 128);
      ini.key("IG", 0);
      ini.key("IB", 0);
      ini.key("ID", 14);
    }
    const Shape sectors[] = {{"Законы", both, 235, 235, 250, 255, 0},
                             {"Постановления", first, 250, 230, 230, 255, 0},
                             {"Разъяснения", second, 230, 250, 235, 255, 0}};
    for (size_t i = 0; i < std::size(sectors); ++i) {
      const Shape& s = sectors[i];
      ini.section(format("InfoSector%d", int(i + 1)));
      ini.key("Name", cp(s.name));
      ini.key("Modules", s.modules);
      ini.key("R", s.r);
      ini.key("G", s.g);
      ini.key("B", s.b);
      ini.key("FR", 90);
      ini.key("FG", 90);
      ini.key("FB", 90);
      ini.key("FD", 22);
    }
  }

  if (modules.size() > 1) {
    ini.section("Friends");
    ini.key("ModuleFriend1", modules[size_t(1 - m)].id);
  }

  ini.section("LinkType");
  ini.key("LinkType", 3);
  ini.key("LinkType0Weight", 1);
  const char* const names[][2] = {{"ссылается на", "упоминается в"},
                                  {"изменяет", "изменяется документом"},
                                  {"отменяет", "отменяется документом"}};
  const int32_t colours[] = {0, 0x008000, 0x0000FF};
  for (int32_t t = 1; t <= 3; ++t) {
    const std::string k = format("LinkType%d", t);
    ini.key(k, cp(names[t - 1][0]));
    ini.key(k + "Back", cp(names[t - 1][1]));
    ini.key(k + "Color", colours[t - 1]);
    ini.key(k + "Weight", t == 1 ? 1 : 2 * t - 1);
  }

  std::string offending;
  if (!ini.toOem(out, offending)) {
    setError(erFileWrite, (module.descriptionPath + ": " + offending.c_str()).c_str());
    return false;
  }
  return true;
}

bool vsSampleGenerator::writeBase(const char* targetFolder) {
  if (!layout(targetFolder)) return false;

  // Nothing of an earlier base is overwritten.
  const vString config = pathOf(target, "base.dts");
  std::vector<vString> taken{config};
  for (const vsSampleModule& module : modules)
    taken.push_back(pathOf(target, module.folderName.c_str()));
  for (const vString& path : taken) {
    std::error_code error;
    if (std::filesystem::exists(path.c_str(), error) || error) {
      setError(erFileWrite, path.c_str());
      return false;
    }
  }
  if (!vCreateFolder(target.c_str())) {
    setError(erFileWrite, target.c_str());
    return false;
  }

  for (int32_t m = 0; m < getModuleCount(); ++m) {
    const vsSampleModule& module = modules[size_t(m)];
    for (const vString* folder :
         {&module.folder, &module.sourcePath, &module.archivePath, &module.imagesPath}) {
      if (!vCreateFolder(folder->c_str())) {
        setError(erFileWrite, folder->c_str());
        return false;
      }
    }
    std::string description;
    if (!makeDescription(m, description)) return false;
    if (!writeWholeFile(module.descriptionPath, description.data(), description.size(), *this))
      return false;
  }

  // The module base's configuration; its paths are relative to its folder.
  vIniFile ini(config.c_str());
  ini.setInt("Server", "ModulesCount", getModuleCount());
  for (int32_t m = 0; m < getModuleCount(); ++m) {
    const vsSampleModule& module = modules[size_t(m)];
    const std::string section = format("Module%d", m);
    const std::string folder = module.folderName.c_str();
    ini.setBool(section.c_str(), "Active", true);
    ini.setString(section.c_str(), "DBPath", (folder + "/" + folder + ".mdf").c_str());
    ini.setString(section.c_str(), "SrcPath", (folder + "/src").c_str());
    ini.setString(section.c_str(), "ArxPath", (folder + "/arx").c_str());
    ini.setString(section.c_str(), "ImagesPath", (folder + "/images").c_str());
  }
  if (!ini.save()) {
    setError(erFileWrite, config.c_str());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- documents

namespace {

// The title of a document: "О ..." for an act, the court's formula before the
// subject for court practice, "О внесении изменений в <kind> "О ..."" for an
// amendment.
std::string titleOf(const ModuleSpec& spec, size_t subject, int32_t amends, size_t amendedKind) {
  const std::string phrase = cp(subjects()[subject].phrase);
  if (amends >= 0)
    return cp("О внесении изменений в ") + cp(moduleSpecs()[0].kinds[amendedKind].name) + " \"" +
           capitalize1251(phrase) + "\"";
  if (*spec.titlePrefix) return cp(spec.titlePrefix) + phrase;
  return capitalize1251(phrase);
}

} // namespace

vString vsSampleGenerator::makeName(int32_t m, int32_t index) const {
  const ModuleSpec& spec = moduleSpecs()[size_t(m)];
  const Header h = fullHeader(m, index);
  const std::string name = cp(spec.kinds[h.kind].name) + cp(" от ") + dateText(h.accepted) + " N " +
                           h.number + " \"" + titleOf(spec, h.subject, h.amends, h.amendedKind) +
                           "\"";
  return vString(name.c_str());
}

vDateTime vsSampleGenerator::makeChangeDate(int32_t m, int32_t index) const {
  const vDate day = dayAfter(makeHeader(m, index).accepted, 1);
  return vDateTime(day.getYear(), day.getMonth(), day.getDay(), 10, 0, 0);
}

std::string vsSampleGenerator::makeShowcaseBody(int32_t m, int32_t k) const {
  const vsSampleModule& module = modules[size_t(m)];
  SampleRandom rng(options.seed, module.id, module.documents + k, purposeBody);
  std::string out;
  int32_t line = 0;
  auto text = [&](int32_t sentences) {
    std::string t;
    for (int32_t i = 0; i < sentences; ++i) {
      if (i) t += ' ';
      t += escapeHtml(prose(uint32_t(rng.below(0xFFFFFFFFu))));
    }
    return t;
  };
  auto paragraph = [&](const std::string& anchors, const std::string& html) {
    out += "<P ALIGN=justify>" + anchors + format("<A NAME=\"l%d\"></A>", ++line) + html + "</P>";
  };
  if (k == vsShowcaseCardOnly) return out;
  if (k == vsShowcaseContents) {
    // The contents block: one entry per heading, the second level indented
    // by eight no-break spaces; no named anchor, so it stays out of the text.
    struct Heading {
      int32_t level;
      const char* title;
    };
    static const Heading headings[] = {
        {1, "Раздел I. Общие положения"},     {2, "Глава 1. Предмет регулирования"},
        {2, "Глава 2. Основные понятия"},     {1, "Раздел II. Порядок применения"},
        {2, "Глава 3. Права и обязанности"},  {1, "Раздел III. Заключительные положения"},
    };
    const std::string indent = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
    int32_t n = 0;
    for (const Heading& h : headings)
      out += "<P ALIGN=left>" + (h.level > 1 ? indent : std::string()) +
             format("<A HREF=\"#h%d\">", ++n) + escapeHtml(cp(h.title)) + "</A></P>";
    n = 0;
    for (const Heading& h : headings) {
      out += format("<H3><P ALIGN=center><A NAME=\"h%d\"></A><A NAME=\"l%d\"></A>", ++n, ++line) +
             escapeHtml(cp(h.title)) + "</H3></P>";
      for (int32_t p = 0; p < 3; ++p) paragraph("", text(3));
    }
    return out;
  }
  // About 1 MB of paragraphs.
  while (out.size() < (1u << 20)) paragraph("", text(4));
  return out;
}

std::string vsSampleGenerator::makeBody(int32_t m, int32_t index) const {
  if (index >= modules[size_t(m)].documents)
    return makeShowcaseBody(m, index - modules[size_t(m)].documents);
  const vsSampleModule& module = modules[size_t(m)];
  const ModuleSpec& spec = moduleSpecs()[size_t(m)];
  const Header h = fullHeader(m, index);
  const KindSpec& kind = spec.kinds[h.kind];
  SampleRandom rng(options.seed, module.id, index, purposeBody);

  std::string out;
  int32_t anchor = 0;
  // Every paragraph begins with its line anchor "l<n>", by which hits and
  // bookmarks find their place.
  auto paragraph = [&](const char* opening, const std::string& html, const char* closing) {
    out += opening;
    out += format("<A NAME=\"l%d\"></A>", ++anchor);
    out += html;
    out += closing;
  };
  // A citation leads to one of the target's first four paragraphs (every
  // body has them), by its line anchor; amendments and repeals to the
  // document as a whole.
  auto link = [&](const Header::Link& l) {
    const vsSampleModule& to = modules[size_t(l.module)];
    const std::string at = l.type == linkRefers ? format("#l%d", 1 + l.index % 4) : std::string();
    return format("<A HREF=\"/%d/%u%s\" TYPE=%c>", to.id, to.docNo(l.index), at.c_str(),
                  linkLetter(l.type)) +
           escapeHtml(makeName(l.module, l.index).c_str()) + "</A>";
  };

  std::string authorities;
  for (size_t a : h.authorities) {
    if (!authorities.empty()) authorities += ", ";
    authorities += cp(kind.authorities[a]);
  }

  out += "<BODY>";
  paragraph("<H2><P ALIGN=center>", escapeHtml(upper1251(cp(kind.name))), "</H2></P>");
  paragraph("<P ALIGN=center>", escapeHtml(authorities), "</P>");
  paragraph("<H3><P ALIGN=center>", escapeHtml(titleOf(spec, h.subject, h.amends, h.amendedKind)),
            "</H3></P>");
  paragraph("<P ALIGN=center>", escapeHtml(cp("от ") + dateText(h.accepted) + " N " + h.number),
            "</P>");

  // Parts and their paragraphs; citations go to chosen paragraphs, the
  // pictures after chosen parts.
  const int32_t parts = rng.range(2, 8);
  std::vector<int32_t> paragraphs(static_cast<size_t>(parts));
  for (int32_t& p : paragraphs) p = rng.range(1, 4);
  std::vector<std::vector<std::string>> cites(static_cast<size_t>(parts));
  const Header::Link* amendment = nullptr;
  const Header::Link* repeal = nullptr;
  for (const Header::Link& l : h.links) {
    if (l.type == linkAmends && !amendment)
      amendment = &l;
    else if (l.type == linkRepeals && !repeal)
      repeal = &l;
    else
      cites[rng.below(uint32_t(parts))].push_back(link(l));
  }
  std::vector<std::vector<int32_t>> pictures(static_cast<size_t>(parts));
  for (auto it =
           std::lower_bound(module.shows.begin(), module.shows.end(), std::make_pair(index, 0));
       it != module.shows.end() && it->first == index; ++it)
    pictures[rng.below(uint32_t(parts))].push_back(it->second);

  for (int32_t part = 0; part < parts; ++part) {
    const std::string heading = cp(format(spec.sectionFormat, part + 1).c_str()) + " " +
                                cp(spec.headings[rng.below(uint32_t(spec.headings.size()))]);
    paragraph("<H3><P ALIGN=center>", escapeHtml(heading), "</H3></P>");
    for (int32_t p = 0; p < paragraphs[size_t(part)]; ++p) {
      std::string text = "&nbsp;&nbsp;&nbsp;&nbsp;" + std::to_string(p + 1) + ". ";
      if (part == 0 && p == 0 && amendment) {
        text += escapeHtml(cp("Внести в ")) + link(*amendment) +
                escapeHtml(cp(" следующие изменения:"));
      } else {
        const int32_t sentences = rng.range(1, 3);
        for (int32_t k = 0; k < sentences; ++k) {
          if (k) text += ' ';
          text += escapeHtml(prose(uint32_t(rng.below(0xFFFFFFFFu))));
        }
      }
      // The part's citations close its last paragraph.
      if (p + 1 == paragraphs[size_t(part)])
        for (const std::string& c : cites[size_t(part)]) text += escapeHtml(cp(" (см. ")) + c + ")";
      paragraph("<P ALIGN=justify>", text, "</P>");
    }
    if (part + 1 == parts && repeal) {
      paragraph("<P ALIGN=justify>",
                "&nbsp;&nbsp;&nbsp;&nbsp;" + escapeHtml(cp("Признать утратившим силу ")) +
                    link(*repeal) + ".",
                "</P>");
    }
    for (int32_t number : pictures[size_t(part)]) {
      const vsSamplePicture& picture = module.pictures[size_t(number - 1)];
      paragraph("<P ALIGN=center>",
                format("<IMG SRC=\"/%d/%s\" WIDTH=%d HEIGHT=%d>", int(module.id),
                       picture.name.c_str(), picture.width, picture.height),
                "</P>");
      paragraph("<P ALIGN=center>", escapeHtml(cp("Схема") + format(" %d", number)), "</P>");
    }
  }
  paragraph("<P ALIGN=right>", escapeHtml(cp(kind.authorities[h.authorities[0]])), "</P>");
  out += "</BODY></HTML>";
  return out;
}

namespace {

// The attachment of document `index`, or null.
const vsSampleAttachment* attachmentOf(const vsSampleModule& module, int32_t index) {
  auto it = std::lower_bound(module.attachments.begin(), module.attachments.end(), index,
                             [](const vsSampleAttachment& a, int32_t i) { return a.index < i; });
  return it != module.attachments.end() && it->index == index ? &*it : nullptr;
}

} // namespace

bool vsSampleGenerator::makeCard(int32_t m, int32_t index, vsScheme& scheme, vsCard& card) {
  const vsSampleModule& module = modules[size_t(m)];
  const ModuleSpec& spec = moduleSpecs()[size_t(m)];
  const Header h = fullHeader(m, index);
  const KindSpec& kind = spec.kinds[h.kind];
  const std::string body = makeBody(m, index);
  const vDateTime date = makeChangeDate(m, index);

  card.setDocNo(module.docNo(index));
  if (!card.loadTemplate(&scheme, 0)) {
    copyError(card);
    return false;
  }
  // Every field of the description must be in the scheme the card follows.
  for (const FieldSpec& f : kFields) {
    if (f.id >= vsFirstCardField && !card.getValue(f.id)) {
      setError(erCardFieldValue, cp(f.name).c_str());
      return false;
    }
  }
  // A dictionary field stores the number of its item, as typed text does;
  // any other field takes the text in its own letter case.
  auto put = [&](int32_t id, const std::string& text) {
    vsFieldValue* value = card.getValue(id);
    vsField* field = value->getField();
    if (field && field->getDictionary()) {
      value->addText(text.c_str());
    } else {
      vString cased(text.c_str());
      if (field) field->applyCase(cased);
      value->addValue(cased.c_str());
    }
    value->setDate(date);
    value->setOwner(ownerName());
  };

  put(6, makeName(m, index).c_str());
  put(sfKind, cp(kind.name));
  for (size_t a : h.authorities) put(sfAuthority, cp(kind.authorities[a]));
  put(sfNumber, h.number);
  put(sfDateAccept, dateText(h.accepted));
  put(sfDateStart, dateText(h.inForce));
  put(sfStatus, cp(kStatuses[h.status]));
  put(sfRubric, cp(subjects()[h.subject].rubric));
  for (size_t r : h.extraRubrics)
    if (r != h.subject) put(sfRubric, cp(subjects()[r].rubric));
  for (const char* k : subjects()[h.subject].keywords) put(sfKeywords, cp(k));
  put(sfKeywords, cp(generalKeywords()[size_t(h.issue) % generalKeywords().size()]));
  // What the store's counter gives the documents when they are stored in
  // index order into an empty module.
  put(sfRegNumber, cp(format("Р-%0*d", vsSampleRegNumberLength, index + 1).c_str()));
  put(sfDateReg, dateText(h.accepted));
  put(sfPages, std::to_string(body.size() / 2500 + 1));
  if (h.noteKind == 2) put(sfNote, prose(h.noteProse));
  if (h.noteKind == 1)
    put(sfNote, cp("Текст документа приведен в соответствии с официальной публикацией."));
  put(sfPublication, cp(spec.publications[h.publication]) + ", " +
                         dateText(dayAfter(h.accepted, 3)) + ", N " + std::to_string(h.issue));

  // A card without a text (the showcase's) stores no body: an empty one
  // would be a text, and the document window would offer it.
  if (body.empty()) return true;
  // The body kind as a reader of the card's stored form gives it: 1 (a text
  // with a table of contents) when a hyperlink comes before any named
  // anchor, as in the showcase's contents block; otherwise 0.
  const size_t link = body.find("<A HREF"), anchor = body.find("<A NAME");
  card.startBody(link != std::string::npos && link < anchor ? 1 : 0, &date);
  vsFieldValue* bodyValue = card.getValue(vsFieldBody);
  if (bodyValue) bodyValue->setOwner(ownerName());
  if (const vsSampleAttachment* attachment = attachmentOf(module, index); attachment && bodyValue)
    bodyValue->appendPair(attachment->link.c_str(), attachment->title.c_str());
  vMemStream* stream = card.getBody();
  if (!stream || !stream->writeBlock(body.data(), uint32_t(body.size())) || stream->seek(0) != 0) {
    setError(erFileWrite, cp("body").c_str());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- pictures

namespace {

// libjpeg reports a failure by calling error_exit, which must not return;
// it jumps back to the compressing function instead of ending the process.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// The compressor and its output live on the heap, so that the jump back from
// an error finds them as they were (no automatic variable changes between
// setjmp and longjmp) and the owner releases them on every path.
struct JpegJob {
  jpeg_compress_struct info{};
  JpegFailure failure{};
  bool created = false;
  unsigned char* output = nullptr;
  unsigned long size = 0;
  ~JpegJob() {
    if (created) jpeg_destroy_compress(&info);
    std::free(output);
  }
};

} // namespace

bool vsMakeSampleJpeg(uint32_t seed, int32_t width, int32_t height, std::string& out) {
  out.clear();
  if (width < 8 || height < 8 || width > 4096 || height > 4096) return false;

  // The picture: a light grid on white, a few framed boxes in colour, and
  // lines joining them, like a block scheme in a legal text.
  std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3, 0xFF);
  auto plot = [&](int32_t x, int32_t y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
    p[0] = (unsigned char)(rgb >> 16);
    p[1] = (unsigned char)(rgb >> 8);
    p[2] = (unsigned char)rgb;
  };
  for (int32_t y = 0; y < height; y += 16)
    for (int32_t x = 0; x < width; ++x) plot(x, y, 0xE0E0E0);
  for (int32_t x = 0; x < width; x += 16)
    for (int32_t y = 0; y < height; ++y) plot(x, y, 0xE0E0E0);

  SampleRandom rng(seed, 0, 0, purposePicture);
  const uint32_t palette[] = {0x4F81BD, 0xC0504D, 0x9BBB59, 0x8064A2, 0xF79646, 0x4BACC6};
  const int32_t boxes = rng.range(2, 4);
  int32_t previousX = -1, previousY = -1;
  for (int32_t b = 0; b < boxes; ++b) {
    const int32_t w = rng.range(width / 6, width / 3), hgt = rng.range(height / 6, height / 3);
    const int32_t x0 = rng.range(0, width - w - 1), y0 = rng.range(0, height - hgt - 1);
    const uint32_t colour = palette[rng.below(uint32_t(std::size(palette)))];
    for (int32_t y = y0; y <= y0 + hgt; ++y)
      for (int32_t x = x0; x <= x0 + w; ++x) {
        const bool frame = y - y0 < 2 || y0 + hgt - y < 2 || x - x0 < 2 || x0 + w - x < 2;
        plot(x, y, frame ? 0x202020 : colour);
      }
    const int32_t cx = x0 + w / 2, cy = y0 + hgt / 2;
    if (previousX >= 0) {
      for (int32_t x = std::min(previousX, cx); x <= std::max(previousX, cx); ++x)
        plot(x, previousY, 0x404040);
      for (int32_t y = std::min(previousY, cy); y <= std::max(previousY, cy); ++y)
        plot(cx, y, 0x404040);
    }
    previousX = cx;
    previousY = cy;
  }

  auto job = std::make_unique<JpegJob>();
  job->info.err = jpeg_std_error(&job->failure.manager);
  job->failure.manager.error_exit = jpegErrorExit;
  if (setjmp(job->failure.jump)) return false;
  jpeg_create_compress(&job->info);
  job->created = true;
  jpeg_mem_dest(&job->info, &job->output, &job->size);
  job->info.image_width = JDIMENSION(width);
  job->info.image_height = JDIMENSION(height);
  job->info.input_components = 3;
  job->info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&job->info);
  jpeg_set_quality(&job->info, 80, TRUE);
  jpeg_start_compress(&job->info, TRUE);
  while (job->info.next_scanline < job->info.image_height) {
    JSAMPROW row = &pixels[size_t(job->info.next_scanline) * size_t(width) * 3];
    jpeg_write_scanlines(&job->info, &row, 1);
  }
  jpeg_finish_compress(&job->info);
  out.assign(reinterpret_cast<const char*>(job->output), job->size);
  return true;
}

// ---------------------------------------------------------------- storing

namespace {

// The reason a store failed: the session's error, else the card's first
// warning.
void takeStoreError(vsSampleGenerator& generator, vsStorageSession& session, vsCard& card) {
  if (session.isError()) {
    generator.setError(session.getCode(), session.getText(), session.getValue());
  } else if (card.getWarnings().getCount() > 0) {
    vStatus* warning = card.getWarnings().getItem(0);
    generator.setError(warning->getCode(), warning->getText(), warning->getValue());
  } else {
    generator.setError(erFileWrite, card.getSourcePath("").c_str());
  }
}

// Stores module m's documents [from, to) into the open module of the running
// module base: with from 0 the pictures into its gallery first, then each
// document through the document store in a document transaction of its own,
// its source file written by the store, all in one request.
bool storeIntoModule(vsSampleGenerator& generator, int32_t m, vsModule* target, int32_t from,
                     int32_t to, std::vector<std::unique_ptr<vsCard>>* made = nullptr) {
  const vsSampleModule& module = generator.getModule(m);
  vsStorageSession* session = vsModuleBase::instance()->getOwnSession();
  if (session == nullptr || !session->lockBaseRead("storeGeneratedModule")) {
    generator.setError(erServe, target->getTitle().c_str());
    return false;
  }
  struct Hold {
    vsStorageSession* session;
    ~Hold() { session->unlockBaseRead(); }
  } hold{session};

  vsGalary gallery(target->getQuotedName().c_str(), target->getGalleryArchive());
  const vString galleryFile = vsGalleryFile(target);
  if (::access(galleryFile.c_str(), F_OK) == 0 && !gallery.load(galleryFile.c_str())) {
    generator.setError(gallery.getCode(), gallery.getText(), gallery.getValue());
    return false;
  }
  for (const vsSamplePicture& picture : module.pictures) {
    if (from > 0) break; // stored with the first documents
    vsGalaryItem* item = vsGalaryItem::create(mtGalaryJpg);
    item->setTitle(picture.title.c_str());
    gallery.addItem(item);
    vMemStream bytes(uint32_t(picture.jpeg.size()), 1024);
    bytes.writeBlock(picture.jpeg.data(), uint32_t(picture.jpeg.size()));
    // The bodies name each picture by the number the layout gave it.
    if (item->getName().compareNoCase(picture.name.c_str()) != 0 ||
        !gallery.putPicture(uint32_t(picture.number), &bytes)) {
      generator.setError(erFileWrite, picture.name.c_str());
      return false;
    }
  }
  if (from == 0 && !module.pictures.empty() && !gallery.save(galleryFile.c_str())) {
    generator.setError(gallery.getCode(), gallery.getText(), gallery.getValue());
    return false;
  }

  // The attachments of the documents to store, before the documents that
  // list them.
  vsDocArchive* attachments = target->getAttachArchive();
  for (const vsSampleAttachment& a : module.attachments) {
    if (a.index < from || a.index >= to) continue;
    if (attachments == nullptr) attachments = target->createAttachArchive();
    vMemStream bytes(uint32_t(a.bytes.size()), 1024);
    bytes.writeBlock(a.bytes.data(), uint32_t(a.bytes.size()));
    if (attachments == nullptr ||
        !attachments->put(&bytes, uint32_t(a.number), 0, &generator, vInfinite, 6)) {
      if (!generator.isError()) generator.setError(erFileWrite, a.link.c_str());
      return false;
    }
  }

  if (!session->selectModuleDatabase(module.id, dbLaw)) {
    generator.setError(erServe, target->getTitle().c_str());
    return false;
  }
  std::optional<vsScheme> scheme;
  if (made == nullptr) scheme.emplace(module.descriptionPath.c_str());
  // One request: each document is committed on its own, the key lists are
  // written once at the end.
  vsDocumentRequest request(*session, module.id, "putDocument");
  for (int32_t i = from; i < to; ++i) {
    vsCard own;
    if (made == nullptr && !generator.makeCard(m, i, *scheme, own)) return false;
    vsCard& card = made != nullptr ? *(*made)[size_t(i)] : own;
    const vDateTime date = generator.makeChangeDate(m, i);
    session->clearError();
    const int32_t stored = request.run(card, true, [&] {
      return session->putDocument(module.id, card, date, date, vsPutWriteSource);
    });
    if (stored <= 0) {
      takeStoreError(generator, *session, card);
      return false;
    }
  }
  session->clearError();
  if (!request.finish()) {
    generator.setError(session->getCode(), session->getText(), session->getValue());
    return false;
  }
  return true;
}

} // namespace

bool storeGeneratedDocuments(vsSampleGenerator& generator, int32_t m, int32_t from, int32_t to,
                             std::vector<std::unique_ptr<vsCard>>* made) {
  vsModuleBase* base = vsModuleBase::instance();
  vsModule* target = nullptr;
  if (m >= 0 && m < generator.getModuleCount() && base != nullptr && base->isActive())
    target = base->findModule(generator.getModule(m).id);
  if (target == nullptr || from < 0 || to > generator.getModule(m).total() || from > to ||
      (made != nullptr && made->size() < size_t(to))) {
    generator.setError(erServe, cp(" Нет такого модуля.").c_str());
    return false;
  }
  return storeIntoModule(generator, m, target, from, to, made);
}

bool storeGeneratedModule(vsSampleGenerator& generator, int32_t m) {
  if (m < 0 || m >= generator.getModuleCount()) {
    generator.setError(erServe, cp(" Нет такого модуля.").c_str());
    return false;
  }
  const vsSampleModule& module = generator.getModule(m);
  // With a running module base that serves the module, the documents go
  // through the system's own document store.
  if (vsModuleBase* base = vsModuleBase::instance(); base != nullptr && base->isActive()) {
    if (vsModule* target = base->findModule(module.id))
      return storeIntoModule(generator, m, target, 0, module.total());
  }

  // Pictures: the gallery's picture folder holds each picture as the file
  // of its storage name.
  for (const vsSamplePicture& picture : module.pictures) {
    const vString path = pathOf(module.imagesPath, picture.name.c_str());
    if (!writeWholeFile(path, picture.jpeg.data(), picture.jpeg.size(), generator)) return false;
  }

  // Documents: each card in its stored form as the document's source file.
  vsScheme scheme(module.descriptionPath.c_str());
  for (int32_t i = 0; i < module.total(); ++i) {
    vsCard card;
    if (!generator.makeCard(m, i, scheme, card)) return false;
    vString path = card.getSourcePath(module.sourcePath.c_str());
    path.setUnixStyle();
    const vString folder = path.getDirectory();
    if (!vCreateFolder(folder.c_str())) {
      generator.setError(erFileWrite, folder.c_str());
      return false;
    }
    vTempFileStream file(folder.c_str());
    if (!card.putHtml(&file) || !file.commit(path.c_str())) {
      generator.setError(erFileWrite, path.c_str());
      return false;
    }
  }
  return true;
}
