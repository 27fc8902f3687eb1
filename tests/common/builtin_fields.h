// The six built-in fields that every test module description lists first
// (load and change dates, the words of the name and of the text, the text
// and the name), as their [Module.N] lines and sections, UTF-8. A test's
// description is its [Module] lines, these, then its own fields.
#pragma once

#include <string>

namespace test_module {

inline const std::string kBuiltInFields = R"([Module.1]
Section=DateLoad
[DateLoad]
Name=Дата попадания
ID=1
[Module.2]
Section=DateChange
[DateChange]
Name=Дата изменения
ID=2
[Module.3]
Section=WrdName
[WrdName]
Name=Слова в названии
ID=3
[Module.4]
Section=WrdText
[WrdText]
Name=Слова в тексте
ID=4
[Module.5]
Section=DocText
[DocText]
Name=Текст документа
ID=5
[Module.6]
Section=DocName
[DocName]
Name=Наименование документа
ID=6
)";

} // namespace test_module
