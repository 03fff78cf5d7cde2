// Names after job titles, contract parties, sole-trader marks and form labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "detect/cyrillic/cyrillic_words.h"

namespace tw::detail {
namespace {

TEST(CyrSlotPersons, EachSlot) {
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"Бухгалтер: Ветрова З.П.", {"Ветрова З.П."}},
      {"Директор Ветров Глеб", {"Ветров Глеб"}},
      {"со стороны Заказчика Ветров Глеб Павлович", {"Ветров Глеб"}},
      {"директор ООО «Северный ветер»", {}},
      {"Ветрова Зоя, главный бухгалтер", {"Ветрова Зоя"}},
      {"Менеджер: Ветров Глеб Сервис", {"Ветров Глеб"}},
      {"Заказчик: Ветров Глеб", {}},  // a bare party word is no slot
      {"директор Ромашкин", {}},      // a word no list knows
      {"ИП Ромашкин", {"Ромашкин"}},  // a sole trader owns the name
      {"ФИО: Ромашкин", {}},
      {"ФИО (полностью): Ветров Глеб", {"Ветров Глеб"}},
      {"в лице генерального директора Ветрова Глеба", {"Ветрова Глеба"}},
      {"Номер личного счёта Ромашкин", {"Ромашкин"}},
      {"ПІБ: Коваленко Олена", {"Коваленко Олена"}},
      {"директор ТОВ Ромашка", {}},  // a legal form right before the name
      {"Від імені Замовника Мельник Оксана", {"Мельник Оксана"}},
      {"Номер особистого рахунку Ромашко", {"Ромашко"}},
      {"гражданка Ветрова Зоя", {"Ветрова Зоя"}},
      {"г-н Иванов прибыл", {"Иванов"}},
      {"г-н Ветров прибыл", {}},  // one word: listed, or owned, or nothing
      {"Принял: Морозов В.К.", {"Морозов В.К."}},
      {"Підпис: Коваленко О.І.", {"Коваленко О.І."}},
      {"Менеджер по продажам Ветров Глеб", {"Ветров Глеб"}},
      {"Ветров Глеб | ведущий инженер", {"Ветров Глеб"}},
  };
  for (const auto& c : cases) {
    std::u32string t = from_utf8(c.text);
    std::vector<std::string> got;
    for (auto [s, e] : cyr_slot_persons(t)) got.push_back(to_utf8(t.substr(s, e - s)));
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tw::detail
