// A module description for the card editor's tests: built-in fields, a
// dictionary line, a rubric, dates, a heading, an archive and an invisible
// field, a field named "Empty", a memo, a value-list line and a date with a
// dictionary, written in code page 1251 to a scratch folder and loaded as a
// scheme; a card of template 0 on it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/builtin_fields.h"
#include "foundation/vcodepage.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsscheme.h"

namespace cardeditor_test {

inline std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// Field ids 1-6 built in; 7 "Вид документа" (dictionary Закон, Приказ, Указ,
// case NO), 8 rubric (several), 9 date (several), 10 long date, 11 heading,
// 12 archive, 13 invisible, 14 "EMPTY", 15 memo, 16 value-list line
// (several, request), 17 date with a dictionary, 18 required line.
inline const std::string kCardDescription = R"([Module]
Name=Законодательство
FieldCount=18
TemplateCount=0
)" + test_module::kBuiltInFields + R"([Module.7]
Section=Kind
[Kind]
Name=Вид документа
ID=7
Case=NO
DictionaryItems=3
DictionaryItems1=Закон
DictionaryItems2=Приказ
DictionaryItems3=Указ
[Module.8]
Section=Rub
[Rub]
Name=Рубрикатор
ID=8
FieldType=Rubric
Case=NO
MultiCount=True
Request=True
[Module.9]
Section=Dt
[Dt]
Name=Дата принятия
ID=9
FieldType=Date
MultiCount=True
[Module.10]
Section=Ldt
[Ldt]
Name=Дата вступления
ID=10
FieldType=LongDate
[Module.11]
Section=Grp
[Grp]
Name=Источник публикации
ID=11
FieldType=Group
[Module.12]
Section=Arc
[Arc]
Name=Архив
ID=12
FieldType=Archive
[Module.13]
Section=Hid
[Hid]
Name=Скрытое
ID=13
Visible=False
[Module.14]
Section=Emp
[Emp]
Name=EMPTY
ID=14
Case=NO
[Module.15]
Section=Memo
[Memo]
Name=Примечание
ID=15
FieldType=Memo
Case=NO
[Module.16]
Section=Auth
[Auth]
Name=Принявший орган
ID=16
Request=True
MultiCount=True
[Module.17]
Section=DtDict
[DtDict]
Name=Дата по словарю
ID=17
FieldType=Date
DictionaryItems=1
DictionaryItems1=01.01.2000
[Module.18]
Section=Need
[Need]
Name=Номер
ID=18
Need=True
Case=NO
)";

struct SchemeFixture {
  std::filesystem::path dir;
  std::unique_ptr<vsScheme> scheme;
  vsCard card;

  SchemeFixture() {
    char pattern[] = "/tmp/cardeditorXXXXXX";
    dir = mkdtemp(pattern);
    std::string crlf;
    for (char c : cp(kCardDescription.c_str())) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    std::ofstream(dir / "law.mdf", std::ios::binary) << crlf;
    scheme = std::make_unique<vsScheme>((dir / "law.mdf").c_str());
    card.loadTemplate(scheme.get(), 0);
  }
  ~SchemeFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  vsFieldValue* value(int32_t id) { return card.getValue(id); }
  void set(int32_t id, std::initializer_list<const char*> texts) {
    vsFieldValue* v = value(id);
    v->clearValues();
    for (const char* t : texts) v->getValues().add(new vString(cp(t).c_str()));
  }
};

} // namespace cardeditor_test
