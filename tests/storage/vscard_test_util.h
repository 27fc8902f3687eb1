// A module description for the card and field-value tests: the built-in
// fields and user fields of every kind the card code treats apart (dictionary,
// rubric, dates, required, auto-numbered, multi-valued), written in code page
// 1251 to a scratch folder and loaded as a scheme.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "common/builtin_fields.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "storage/vsscheme.h"
#include "storage_test_util.h"
#include "common/test_text.h"

namespace card_test {

using test_text::cp;

// Field ids: 1-6 built in; 7 dictionary line, 8 multi-valued rubric,
// 9 multi-valued date, 10 required line, 11 long date, 12 auto-numbered
// (N-#, Len 3), 13 single line with case NO.
inline const std::string kDescription = R"([Module]
Name=Законодательство
FieldCount=13
TemplateCount=1
)" + test_module::kBuiltInFields + R"([Module.7]
Section=Kind
[Kind]
Name=Вид документа
ID=7
DictionaryItems=2
DictionaryItems1=закон
DictionaryItems2=указ
[Module.8]
Section=Rub
[Rub]
Name=Рубрика
ID=8
FieldType=Rubric
Case=NO
MultiCount=True
[Module.9]
Section=Dt
[Dt]
Name=Дата принятия
ID=9
FieldType=Date
MultiCount=True
[Module.10]
Section=Need
[Need]
Name=Обязательное
ID=10
Need=True
MultiCount=True
[Module.11]
Section=Ldt
[Ldt]
Name=Дата вступления
ID=11
FieldType=LongDate
[Module.12]
Section=Num
[Num]
Name=Номер
ID=12
FieldType=ShortLine
Auto=True
Format=N-#
Len=3
[Module.13]
Section=Note
[Note]
Name=Примечание
ID=13
Case=NO
[Template1]
Name=Письмо
FieldCount=2
[Template1.1]
Section=DocText
[Template1.2]
Section=Note
)";

// The description in a scratch folder, with the counter file of field 12
// holding 7, and its scheme.
struct SchemeFixture {
  storage_test::ScratchDir dir;
  std::string mdf;
  std::unique_ptr<vsScheme> scheme;
  vsTemplate* module = nullptr;

  SchemeFixture() {
    mdf = dir / "law.mdf";
    std::string text = cp(kDescription.c_str());
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    storage_test::writeFile(mdf, crlf);
    storage_test::writeFile(dir / "Num.anf", "7\r\n");
    scheme = std::make_unique<vsScheme>(mdf.c_str());
    module = scheme->getTemplate(0);
  }
  vsField* field(int32_t id) { return module->findField(id); }
};

// The scheme for a test. Anchor number lists name documents below the module
// base's start, so the long-set start is 0 while the test runs.
struct SchemeTest : ::testing::Test, SchemeFixture {
  uint32_t oldStart = 0;
  void SetUp() override {
    oldStart = vLongSet::getStart();
    vLongSet::setStart(0);
  }
  void TearDown() override { vLongSet::setStart(oldStart); }
};

} // namespace card_test
