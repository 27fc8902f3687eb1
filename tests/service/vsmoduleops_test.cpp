// Module operations, the server time and the document conversion. Clearing a
// module and the server time on both roads (in process, and through the
// document server); the operations called directly and the conversion with
// the test's converter folder in process.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "service_fixture.h"
#include "storage/vsmodule.h"

using namespace service_test;

namespace {

class ModuleOperationsBase : public RoadTest {
 protected:
  int32_t documentCount(int32_t moduleId) {
    vsModule* m = dbsGetBase()->findModule(moduleId);
    vsSortedSet* all = m ? m->findSortOrderExact(1, 2) : nullptr;
    return m == nullptr ? -1 : (all ? all->getCount() : 0);
  }
};
using ModuleOperations = OnRoads<ModuleOperationsBase>;
using ModuleOperationsInProcess = ModuleOperationsBase;

TEST_P(ModuleOperations, ClearWithAnEmptyListReachesTheOperationAndAnswersOne) {
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(ask(*s, kCourt, RQ_NOP)->result, 1); // opens the module
  if (onThisProcess()) {
    ASSERT_EQ(documentCount(kCourt), kDocuments);
  }
  auto a = ask(*s, kCourt, RQ_CLEARMODULE);
  EXPECT_EQ(a->result, 1) << std::hex << a->status;
  ASSERT_EQ(a->items.getCount(), 1);
  EXPECT_EQ(a->items.getInt(0), 1);
  // The modules read here (on the server's road once the server is gone).
  s.reset();
  ASSERT_NO_FATAL_FAILURE(takeBaseBack());
  auto here = ServiceBase::workstation();
  ASSERT_EQ(ask(*here, kCourt, RQ_NOP)->result, 1); // opens it again
  EXPECT_EQ(documentCount(kCourt), 0);
  ASSERT_EQ(ask(*here, kLaw, RQ_NOP)->result, 1);
  EXPECT_EQ(documentCount(kLaw), kDocuments) << "only the request's module is cleared";
}

TEST_F(ModuleOperationsInProcess, TheCallersListIsUnchangedAndUnknownCodesRunNothing) {
  auto s = ServiceBase::workstation();
  vPrmList input;
  input.add(new vPrm("keep"));
  input.add(new vPrm(int32_t(0)));
  const uint32_t before = input.checksum();
  auto a = ask(*s, kLaw, RQ_SORTMODULE, input);
  EXPECT_EQ(a->result, 1) << std::hex << a->status;
  EXPECT_EQ(input.checksum(), before);
  EXPECT_EQ(input.getCount(), 2);

  // Called directly with a code that is no module operation.
  vPrmList output;
  ASSERT_TRUE(s->lockBaseRead("test"));
  EXPECT_EQ(s->serveModuleOperation(kLaw, RQ_GETDOCTEXT, &input, &output), 1);
  s->unlockBaseRead();
  ASSERT_EQ(output.getCount(), 1);
  EXPECT_EQ(output.getInt(0), 1);
  EXPECT_FALSE(s->isError());

  // The list an operation receives: the module id and code are taken off.
  vPrmList list;
  list.add(new vPrm(int32_t(kLaw)));
  list.add(new vPrm(int32_t(RQ_GETDOCTEXT)));
  list.add(new vPrm("own item"));
  EXPECT_EQ(s->runModuleOperation(list), 0);
  ASSERT_EQ(list.getCount(), 1);
  EXPECT_STREQ(list.getText(0), "own item");
}

TEST_P(ModuleOperations, ServerTimeIsLocalSecondsSince1901) {
  auto s = workstation();
  ASSERT_NE(s, nullptr);
  // Seconds from 1901-01-01 to 1970-01-01 (17 leap years in 69 years).
  const int64_t epoch1901 = (69LL * 365 + 17) * 86400;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int64_t expected = int64_t(now) + local.tm_gmtoff + epoch1901;
  auto a = ask(*s, 0, RQ_GETSERVERTIME);
  ASSERT_EQ(a->items.getCount(), 1);
  const int64_t got = int64_t(uint32_t(a->items.getInt(0)));
  EXPECT_LE(std::llabs(got - expected), 2) << got << " vs " << expected;
}

// The converted document of a conversion answer: items 2... as a stream.
std::string convertedOf(const vPrmList& items) {
  if (items.getCount() < 3) return "<none>";
  vPrmList copy(&items);
  copy.seek(2);
  vMemStream out(0, 4096);
  if (!copy.extractStream(&out)) return "<damaged>";
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
}

TEST_F(ModuleOperationsInProcess, ConversionTurnsTextIntoEscapedParagraphs) {
  auto s = ServiceBase::workstation();
  const std::string text = "First line\r\n\r\na < b && c > d\nlast";
  vMemStream source(0, 4096);
  source.writeBlock(text.data(), uint32_t(text.size()));
  source.seek(0);
  vPrmList input;
  input.appendStream(&source);
  struct Case {
    int32_t module;
    const char* mode;
  };
  for (const Case& c : {Case{kCourt, "mode L:"}, Case{kLaw, "mode D:"}}) {
    auto a = ask(*s, c.module, RQ_CONVERTDOCUMENT, input);
    ASSERT_EQ(a->result, 1) << std::hex << a->status;
    EXPECT_EQ(a->items.getInt(0), 1);
    EXPECT_EQ(convertedOf(a->items),
              "<HTML><BODY><P ALIGN=justify>First line</P>\r\n"
              "<P ALIGN=justify>a &lt; b &amp;&amp; c &gt; d</P>\r\n"
              "<P ALIGN=justify>last</P>\r\n</BODY></HTML>");
    const std::string log = a->items.getText(1);
    EXPECT_NE(storage_test::readFile(log).find(c.mode), std::string::npos) << log;
    std::remove(log.c_str());
    vRemoveFolder(vString(log.c_str()).getDirectory().c_str());
  }
}

TEST_F(ModuleOperationsInProcess, MissingConverterStillAnswersOneAndTheLogPath) {
  auto s = ServiceBase::workstation();
  vsSetConverterFolder((dir / "nowhere").c_str());
  auto a = ask(*s, kLaw, RQ_CONVERTDOCUMENT);
  EXPECT_EQ(a->result, 1);
  ASSERT_EQ(a->items.getCount(), 2);
  EXPECT_EQ(a->items.getInt(0), 1);
  EXPECT_FALSE(storage_test::fileExists(a->items.getText(1)));
  // An unknown module answers nothing.
  EXPECT_EQ(ask(*s, 99, RQ_CONVERTDOCUMENT)->items.getCount(), 0);
}

VLAW_ON_ROADS(ModuleOperations);

} // namespace
