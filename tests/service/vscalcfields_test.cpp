// Calculated fields of a module (code 100) on the sample base: the law
// module's page count becomes a calculated field whose rule maps the status
// field to numbers; what the run stores is read back from the field records
// and checked against the rule applied here to the documents' stored cards.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "service_fixture.h"
#include "storage/vscard.h"
#include "storage/vsdocarchive.h"
#include "storage/vsfieldvalue.h"
#include "storage/vskeylist.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

using namespace service_test;

namespace {

class CalcFields : public ServiceBase {
 protected:
  void SetUp() override {
    ServiceBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    vsModule* law = dbsGetBase()->findModule(kLaw);
    vsField* status = law->getMainTemplate()->findField(sfStatus);
    ASSERT_NE(status, nullptr);
    // The documents' status values as their stored cards hold them.
    onDatabase(kLaw, [&] {
      vsDocArchive* cards = law->getCardArchive();
      for (int32_t i = 0; i < documents; ++i) {
        const uint32_t docNo = generator->getModule(0).docNo(i);
        vMemStream stream(1024, 1024);
        ASSERT_TRUE(cards->get(&stream, docNo, law, 5000)) << docNo;
        stream.seek(0, 0);
        vsCard card(docNo);
        ASSERT_TRUE(card.load(law->getScheme(), &stream, false)) << docNo;
        vsFieldValue* v = card.getValues().findByField(sfStatus);
        vString text(v && v->getCount() ? v->getValue(0).c_str() : "");
        status->foldForCompare(text);
        statusOf[docNo] = text.c_str();
        pagesSection = law->getMainTemplate()->findField(sfPages)->getSection().c_str();
      }
    });
    ASSERT_EQ(int32_t(statusOf.size()), documents);
    for (const auto& [docNo, text] : statusOf)
      if (!text.empty() && rule.count(text) == 0 && rule.size() < 2)
        rule[text] = int32_t(rule.size()) * 10 + 3;
    ASSERT_EQ(rule.size(), 2u) << "the sample needs three status values";
  }

  // The rule section: each ruled status to its number, the rest to dflt.
  void writeRule(int32_t dflt) {
    vIniFile ini(generator->getModule(0).descriptionPath.c_str());
    ini.setString(pagesSection.c_str(), "Calc", "PagesRule");
    // Sortable: the field has a key list, which must follow the new values.
    ini.setBool(pagesSection.c_str(), "Sortable", true);
    ini.deleteSection("PagesRule");
    ini.setInt("PagesRule", "Field", sfStatus);
    ini.setInt("PagesRule", "default", dflt);
    for (const auto& [text, n] : rule) ini.setInt("PagesRule", text.c_str(), n);
    ASSERT_TRUE(ini.save());
    reopenBase();
    session->unlockBaseRead();
    session = nullptr;
  }

  int32_t expected(uint32_t docNo, int32_t dflt) const {
    auto r = rule.find(statusOf.at(docNo));
    return r == rule.end() ? dflt : r->second;
  }

  // Per document: the page field's number and change date, and the
  // adoption date field's change date, from the field records.
  struct Stored {
    uint32_t pages = 0;
    uint32_t pagesChanged = 0;
    uint32_t acceptChanged = 0;
  };
  std::map<uint32_t, Stored> stored() {
    std::map<uint32_t, Stored> out;
    onDatabase(kLaw, [&] {
      for (const auto& entry : statusOf) {
        uint32_t docNo = entry.first;
        ASSERT_EQ(d_findkey(lawdb::DOCID, &docNo), S_OKAY) << docNo;
        ASSERT_EQ(d_setowner(lawdb::DOCFLD), S_OKAY);
        Stored s;
        s.pages = getDocFieldDateValue(sfPages);
        s.pagesChanged = findDocField(sfPages);
        s.acceptChanged = findDocField(sfDateAccept);
        out[docNo] = s;
      }
    });
    return out;
  }

  // The field's key list as (document, key) pairs, which must be each
  // document's stored number in ascending order of the numbers.
  void expectKeyList(const std::map<uint32_t, Stored>& records) {
    std::vector<uint8_t> bytes;
    {
      vFileStream file(-1, 4096);
      const vString path = vsKeyListPath(generator->getModule(0).folder.c_str(), sfPages);
      ASSERT_TRUE(file.openRead(path.c_str())) << path.c_str();
      uint8_t b;
      while (file.readByte(b)) bytes.push_back(b);
    }
    ASSERT_EQ(bytes.size(), records.size() * 8);
    auto le32 = [&](size_t at) {
      return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
             uint32_t(bytes[at + 3]) << 24;
    };
    std::map<uint32_t, uint32_t> listed;
    uint32_t previous = 0;
    for (size_t at = 0; at < bytes.size(); at += 8) {
      listed[le32(at)] = le32(at + 4);
      EXPECT_GE(le32(at + 4), previous) << "entry " << at / 8;
      previous = le32(at + 4);
    }
    for (const auto& [docNo, s] : records) EXPECT_EQ(listed[docNo], s.pages) << docNo;
  }

  std::map<uint32_t, std::string> statusOf;
  std::map<std::string, int32_t> rule;
  std::string pagesSection;
};

TEST_F(CalcFields, ComputesEveryDocumentFromItsCardAndAStopKeepsWhatWasDone) {
  ASSERT_NO_FATAL_FAILURE(writeRule(99));
  auto ws = workstation();
  RecordingSink sorting;
  ASSERT_EQ(run(*ws, kLaw, RQ_SORTMODULE, sorting)->result, 1);
  const auto before = stored();
  ASSERT_NO_FATAL_FAILURE(expectKeyList(before));
  vDateTime start;
  start.setNow();
  RecordingSink sink;
  auto a = run(*ws, kLaw, RQ_CALCMODULEFIELDS, sink);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  ASSERT_EQ(a->items.getCount(), 1);
  vsModule* law = dbsGetBase()->findModule(kLaw);
  EXPECT_TRUE(sink.has("Рассчет поля 'Количество страниц' модуля '" +
                       vFromCp1251(law->getTitle().c_str()) + "' "));
  EXPECT_TRUE(sink.has("Рассчет поля успешно произведен"));
  // One series up to the last document, one position per document.
  const uint32_t last = statusOf.rbegin()->first;
  ASSERT_EQ(sink.totals, std::vector<int32_t>({int32_t(last)}));
  std::vector<int32_t> numbers;
  for (const auto& entry : statusOf) numbers.push_back(int32_t(entry.first));
  EXPECT_EQ(sink.positions, numbers);

  const auto after = stored();
  for (const auto& [docNo, s] : after) {
    EXPECT_EQ(s.pages, uint32_t(expected(docNo, 99))) << docNo << " " << statusOf[docNo];
    EXPECT_GE(s.pagesChanged, start.getSeconds()) << docNo;
    // Only the computed field's records were written again.
    EXPECT_EQ(s.acceptChanged, before.at(docNo).acceptChanged) << docNo;
  }
  expectKeyList(after);

  // Another rule, stopped at the third document: the first three have the
  // new numbers, the others keep those of the first run.
  ASSERT_NO_FATAL_FAILURE(writeRule(55));
  auto again = workstation();
  RecordingSink stopping;
  stopping.stopAtPosition = 3;
  auto stopped = run(*again, kLaw, RQ_CALCMODULEFIELDS, stopping);
  EXPECT_EQ(uint32_t(stopped->result), erUserBreak | kFailed);
  EXPECT_TRUE(stopping.has("Рассчет поля не произведен"));
  int32_t k = 0;
  const auto partly = stored();
  for (const auto& [docNo, s] : partly)
    EXPECT_EQ(s.pages, uint32_t(expected(docNo, k++ < 3 ? 55 : 99))) << docNo;
  expectKeyList(partly);
  expectIntact(kLaw);
}

TEST_F(CalcFields, AModuleWithoutACalculatedFieldChangesNothing) {
  auto ws = workstation();
  RecordingSink sink;
  auto a = run(*ws, kCourt, RQ_CALCMODULEFIELDS, sink);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  EXPECT_TRUE(sink.has("Рассчет поля успешно произведен"));
  EXPECT_TRUE(sink.totals.empty());
  EXPECT_TRUE(sink.positions.empty());
  // An unknown module answers and runs nothing.
  vPrmList list;
  list.add(new vPrm(int32_t(77)));
  list.add(new vPrm(int32_t(RQ_CALCMODULEFIELDS)));
  EXPECT_EQ(ws->calcModuleFields(77, &list), 0);
  EXPECT_EQ(ws->makeInfoArea(77, &list), 0);
}

} // namespace
