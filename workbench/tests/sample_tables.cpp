// The definitions and documents of the sample tables "books" and "notes".
#include "sample_tables.h"

#include "model/document_search.h"

namespace sample {
namespace {
// Decodes a UTF-8 literal and passes it through QuotedValue, so every alias, index description and
// value in these requests is quoted in one way. The text stays UTF-8 here; the request carries it
// as CP1251.
QString q(const char* utf8) { return QuotedValue(QString::fromUtf8(utf8)); }
}  // namespace

// Builds one "create table" request with CRLF line breaks. The tests depend on its index names:
// title has "w" (words) and "t" (whole, size 20), f1 has the prefix index "p", f10 has "v", and
// copies.shelf has the suffix index "s". The search form turns these into conditions such as "
// title.t=" and " copies.shelf.s=". The note field has no index, so a value typed for it is
// ignored. Title is the only field that is not null.
QString booksDefinition() {
  return QStringLiteral("create table books alias ") + q("Книги библиотеки") + QStringLiteral(" {\r\n") +
         QStringLiteral("   field title alias ") + q("Название") + QStringLiteral(" : text {\r\n") +
         QStringLiteral("      index w ") + q("words") + QStringLiteral(";\r\n") +
         QStringLiteral("      index t ") + q("whole size=20 mult=4") + QStringLiteral(";\r\n   };\r\n") +
         QStringLiteral("   field f1 alias ") + q("Автор") + QStringLiteral(" : text null {\r\n") +
         QStringLiteral("      index p ") + q("words-prefix") + QStringLiteral(";\r\n   };\r\n") +
         QStringLiteral("   field f10 alias ") + q("Год издания") + QStringLiteral(" : int64 null {\r\n") +
         QStringLiteral("      index v ") + q("whole") + QStringLiteral(";\r\n   };\r\n") +
         QStringLiteral("   field note alias ") + q("Примечание") + QStringLiteral(" : text null {\r\n   };\r\n") +
         QStringLiteral("   group copies alias ") + q("Экземпляры") + QStringLiteral(" {\r\n") +
         QStringLiteral("      field shelf alias ") + q("Полка") + QStringLiteral(" : text null {\r\n") +
         QStringLiteral("         index s ") + q("words-suffix") + QStringLiteral(";\r\n      };\r\n") +
         QStringLiteral("      field bought alias ") + q("Дата покупки") + QStringLiteral(" : date null {\r\n") +
         QStringLiteral("      };\r\n   };\r\n};");
}

// The table has a single text field with a substring index "s". The search test fills it with
// 12000 documents "n0", "n1" and so on, so that a search for "n" finds all of them.
QString notesDefinition() {
  return QStringLiteral("create table notes alias ") + q("Заметки") + QStringLiteral(" {\r\n") +
         QStringLiteral("   field body alias ") + q("Текст") + QStringLiteral(" : text {\r\n") +
         QStringLiteral("      index s ") + q("words-substr") + QStringLiteral(";\r\n   };\r\n};");
}

// Two "add document" requests in one text, separated by CRLF. Both have the author Толстой, so an
// author search finds exactly two. The first has one copies instance, and its year is quoted as
// text even though the field is int64. The second has no group and a null year.
QString booksDocuments() {
  return QStringLiteral("add document {\r\n   field title = ") + q("Война и мир ERROR") +
         QStringLiteral(";\r\n   field f1 = ") + q("Толстой") + QStringLiteral(";\r\n   field f10 = ") + q("1869") +
         QStringLiteral(";\r\n   field note = null;\r\n   group copies {\r\n      field shelf = ") + q("A-1") +
         QStringLiteral(";\r\n      field bought = null;\r\n   };\r\n} to table books;\r\n") +
         QStringLiteral("add document {\r\n   field title = ") + q("Анна Каренина") +
         QStringLiteral(";\r\n   field f1 = ") + q("Толстой") +
         QStringLiteral(";\r\n   field f10 = null;\r\n   field note = null;\r\n} to table books;");
}

// Only the name field is indexed. Its very long caption is there to make a column caption wrap.
QString goodsDefinition() {
  return QStringLiteral("create table goods alias ") + q("Товары") + QStringLiteral(" {\r\n") +
         QStringLiteral("   field name alias ") +
         q("Наименование товара на складе, как оно записано в накладной поставщика") +
         QStringLiteral(" : text {\r\n      index w ") + q("words") + QStringLiteral(";\r\n   };\r\n") +
         QStringLiteral("   field price alias ") + q("Цена") + QStringLiteral(" : double null {\r\n   };\r\n") +
         QStringLiteral("   field qty alias ") + q("Количество") + QStringLiteral(" : int64 null {\r\n   };\r\n") +
         QStringLiteral("   field day alias ") + q("Дата поступления") + QStringLiteral(" : date null {\r\n   };\r\n};");
}

QString goodsDocuments() {
  // Quotes all four values as text, including the price, the quantity and the dd.mm.yyyy date.
  auto document = [](const char* name, const char* price, const char* qty, const char* day) {
    return QStringLiteral("add document {\r\n   field name = ") + q(name) + QStringLiteral(";\r\n   field price = ") +
           q(price) + QStringLiteral(";\r\n   field qty = ") + q(qty) + QStringLiteral(";\r\n   field day = ") +
           q(day) + QStringLiteral(";\r\n} to table goods;");
  };
  // Each of the three names contains the word "мыло", so one word search over name finds all
  // three.
  return document("мыло хозяйственное", "1.25", "3", "01.02.2003") + QStringLiteral("\r\n") +
         document("мыло детское", "2.5", "4", "15.09.2011") + QStringLiteral("\r\n") +
         document("мыло жидкое", "0.1", "5", "31.12.2020");
}

}  // namespace sample
