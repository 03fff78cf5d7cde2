"""Rebuilds core/tables/data/ru_names.txt: the Cyrillic person-name lists
(Russian, Ukrainian and Bulgarian given names and surnames from the faker
snapshot, plus the curated lists held here: modern given names, common names,
names detection treats as ambiguous, and Russian short forms); and
core/tables/data/ru_words.txt: the Cyrillic place words of the Russian and
Ukrainian address lists, the Russian filler words (tools/ru_data/) and the
romanised Chinese surnames, which the Cyrillic name rules read.

Usage: python3 tools/build_ru.py
"""
import os
import re

from tablegen import ROOT, entries, faker_json, fail, wrap, write_table

_WORD = re.compile("[А-ЯЁЇІЄҐ][а-яёїієґ'’-]+")

EXTRA_M = """
Антон Артём Семён Фёдор Пётр Даниил Данил Ильдар Рустам Ринат Марат Айдар Тагир Эльдар Фарид Азат
Альберт Роберт Эрик Камиль Рамиль Ренат Анвар Карим Шамиль Ильяс Мурат Заур Давид Ашот Армен Арам
Самвел Тигран Гарри Арсен Алан Аслан Батыр Бахтияр Владлен Гамлет Джамал Ибрагим Иса Магомед Мансур
Нурлан Олжас Расул Рафаэль Рашид Руслан Саид Тимофей Фуад Хасан Эмиль Юсуф Ярослав Станислав
Вячеслав Ростислав Святослав Всеволод""".split()
assert len(EXTRA_M) == 65
EXTRA_F = """
Наталия Софья Катерина Алёна Алена Олеся Снежана Кристина Карина Алиса Эльвира Ева Милана Есения
Виолетта Инна Нелли Диана Дина Яна Злата Ярослава Лилия Альбина Эльмира Динара Аида Гульнара Диляра
Мадина Арина Вероника Камила Анжела Жанна Эльза Римма Роза Стефания Таисия Христина Эвелина Юлиана
Ангелина Владислава Станислава Мирослава Святослава Богдана Василина Лиана Сабина Лейла Зарина Асель
Айгуль Алсу Регина Ирма Изабелла Луиза Маргарита""".split()
assert len(EXTRA_F) == 62
AMBIGUOUS = """
Слава Вера Надежда Любовь Роза Лилия Виктория Майя Мина Мир Лев Роман Сила Мила Злата Лада Ада
Август Марта Карп Лука Лавр Влас Ким Кир Пров Октябрина Олимпиада Лора Нонна Дина Ника Яна Ия Ян
Мира Алиса Ева Арина Милан Леон Тит Фирс Регина Валя Галя Поля Тоня Лара Рита Вика Лиза Ира Люба
Зина Надя Тима Рома Гена Сеня Макс Лиана Аида Ирма Луиза Камила Сабина Роберт Гарри Иса Магомед
Владлен Карл Марк Адам Алан Эрик Давид Рафаэль Самсон Соломон Спартак Симон Тома Варя Тёма""".split()
assert len(AMBIGUOUS) == 86
COMMON_M = """
Александр Алексей Анатолий Андрей Антон Аркадий Арсений Артём Борис Вадим Валентин Валерий Василий
Виктор Виталий Владимир Владислав Всеволод Вячеслав Геннадий Георгий Глеб Григорий Даниил Денис
Дмитрий Евгений Егор Захар Иван Игорь Илья Кирилл Константин Лев Леонид Максим Марат Матвей Михаил
Никита Николай Олег Павел Пётр Роман Ростислав Руслан Семён Сергей Станислав Степан Тимофей Тимур
Фёдор Филипп Эдуард Юрий Яков Ярослав Герман Богдан Платон Савелий""".split()
assert len(COMMON_M) == 64
COMMON_F = """
Александра Алина Алла Алёна Анастасия Анна Валентина Валерия Варвара Вера Вероника Виктория Галина
Дарья Диана Евгения Екатерина Елена Елизавета Жанна Зоя Инна Ирина Карина Кира Кристина Ксения
Лариса Лидия Любовь Людмила Маргарита Марина Мария Милана Надежда Наталья Нина Оксана Олеся Ольга
Полина Раиса Светлана София Таисия Тамара Татьяна Ульяна Юлия Яна Алиса Эвелина Василиса Арина
Есения Ангелина Злата Майя Лилия Снежана Регина Эльвира""".split()
assert len(COMMON_F) == 63
DIMINUTIVES = """
Саша: Александр Александра
Шура: Александр Александра
Саня: Александр Александра
Лёша: Алексей
Леша: Алексей
Алёша: Алексей
Алеша: Алексей
Настя: Анастасия
Аня: Анна
Андрюша: Андрей
Вова: Владимир
Володя: Владимир
Слава: Вячеслав Ростислав Станислав Ярослав Владислав
Славик: Вячеслав Ростислав Станислав Ярослав Владислав
Влад: Владислав
Владик: Владислав
Стас: Станислав
Ярик: Ярослав
Дима: Дмитрий
Митя: Дмитрий
Женя: Евгений Евгения
Катя: Екатерина
Лена: Елена
Ваня: Иван
Маша: Мария
Миша: Михаил
Наташа: Наталья Наталия
Коля: Николай
Оля: Ольга
Паша: Павел
Петя: Пётр Петр
Серёжа: Сергей
Сережа: Сергей
Серёга: Сергей
Серега: Сергей
Таня: Татьяна
Юля: Юлия
Костя: Константин
Витя: Виктор
Гриша: Григорий
Боря: Борис
Федя: Фёдор Федор
Гоша: Георгий
Жора: Георгий
Толя: Анатолий
Валя: Валентин Валентина
Галя: Галина
Света: Светлана
Люда: Людмила
Ира: Ирина
Ксюша: Ксения
Даша: Дарья
Поля: Полина
Вася: Василий
Тима: Тимофей Тимур
Илюша: Илья
Рома: Роман
Макс: Максим
Тёма: Артём Артем
Ника: Вероника
Вика: Виктория
Лиза: Елизавета
Рита: Маргарита
Надя: Надежда
Люба: Любовь
Зина: Зинаида
Лара: Лариса
Лёня: Леонид
Леня: Леонид
Эдик: Эдуард
Вадик: Вадим
Аркаша: Аркадий
Гена: Геннадий
Сеня: Семён Семен Арсений
Лёва: Лев
Лева: Лев
Яша: Яков
Даня: Даниил Данил Данила
Тоня: Антонина
Антоша: Антон
Нина: Нина
Алина: Алина
Олежка: Олег
Ульяна: Ульяна
Уля: Ульяна
Соня: София Софья
Вера: Вера
Шурик: Александр
Юра: Юрий
Юрик: Юрий
Толик: Анатолий
Тоша: Антон
Тоха: Антон
Евген: Евгений
Жека: Евгений Евгения
Кирюша: Кирилл
Киря: Кирилл
Стёпа: Степан
Степа: Степан
Валера: Валерий
Вован: Владимир
Димас: Дмитрий
Серж: Сергей
Ната: Наталья Наталия
Варя: Варвара
Лида: Лидия
Ксеня: Ксения
Катюша: Екатерина
Тома: Тамара
Аля: Алла Александра Алина
Эля: Эльвира
"""


def source_list(locale, list_name):
    """One person-name list of a locale, filtered to capitalised Cyrillic words.
    A missing locale or list stops the generator: the tables would shrink."""
    doc = faker_json("person", locale)
    if doc is None:
        fail("person names of %s are missing" % locale)
    items = [w for w in entries(doc, list_name) if _WORD.fullmatch(w)]
    if not items:
        fail("list %s of %s is missing or empty" % (list_name, locale))
    return items


# Address lists whose entries name towns, regions, countries or town prefixes.
PLACE_LISTS = {
    "ru_RU": ("city_names", "countries", "region_republics", "region_krai", "region_oblast", "region_ao",
              "city_prefixes"),
    "uk_UA": ("city_names", "countries", "region_names", "city_prefixes"),
}
_CYR_RUN = re.compile("[а-яёїієґА-ЯЁЇІЄҐ]{3,}")
FILLER_FILE = os.path.join(ROOT, "tools", "ru_data", "ru_filler_words.txt")


def place_words():
    """Every run of three or more Cyrillic letters of the place lists, lower-cased, first seen first."""
    runs = []
    for locale, names in PLACE_LISTS.items():
        doc = faker_json("address", locale)
        if doc is None:
            fail("address lists of %s are missing" % locale)
        for name in names:
            items = entries(doc, name)
            if not items:
                fail("list %s of %s is missing or empty" % (name, locale))
            for item in items:
                runs += [r.lower() for r in _CYR_RUN.findall(item)]
    return uniq(runs)


def filler_words():
    if not os.path.exists(FILLER_FILE):
        fail("missing %s" % FILLER_FILE)
    with open(FILLER_FILE, encoding="utf-8") as f:
        words = [w.strip().lower() for w in f if w.strip() and not w.startswith("#")]
    if not words:
        fail("%s is empty" % FILLER_FILE)
    return uniq(words)


def chinese_surnames():
    doc = faker_json("person", "zh_CN")
    items = [w.lower() for w in entries(doc, "last_romanized_names") if re.fullmatch("[A-Za-z]+", w)]
    if not items:
        fail("list last_romanized_names of zh_CN is missing or empty")
    return uniq(items)


def uniq(words):
    seen, out = set(), []
    for w in words:
        if w not in seen:
            seen.add(w)
            out.append(w)
    return out


def main():
    blocks = [
        ("GIVEN_M", uniq(source_list("ru_RU", "first_names_male") + EXTRA_M)),
        ("GIVEN_F", uniq(source_list("ru_RU", "first_names_female") + EXTRA_F)),
        ("SURNAME_M", uniq(source_list("ru_RU", "last_names_male"))),
        ("SURNAME_F", uniq(source_list("ru_RU", "last_names_female"))),
        ("UK_GIVEN_M", uniq(source_list("uk_UA", "first_names_male"))),
        ("UK_GIVEN_F", uniq(source_list("uk_UA", "first_names_female"))),
        ("UK_SURNAME", uniq(source_list("uk_UA", "last_names"))),
        ("BG_SURNAME_M", uniq(source_list("bg_BG", "last_names_male"))),
        ("AMBIGUOUS", uniq(AMBIGUOUS)),
        ("COMMON_M", uniq(COMMON_M)),
        ("COMMON_F", uniq(COMMON_F)),
    ]
    dims = []
    for line in DIMINUTIVES.strip().split("\n"):
        short, _, full = line.partition(":")
        dims.append(short.strip() + ": " + " ".join(full.split()))
    word_blocks = [("CYR_PLACE_WORDS", place_words()), ("RU_FILLER", filler_words()),
                   ("ZH_SURNAMES", chinese_surnames())]
    sections = [(name, "", wrap(words, 110)) for name, words in blocks]
    sections.append(("DIMINUTIVES", "", dims))
    write_table("ru_names.txt", "build_ru.py",
                "Cyrillic person-name lists from snapshots of the faker Russian, Ukrainian and Bulgarian lists plus"
                " common modern names, and the usual Russian short forms.", sections)
    write_table("ru_words.txt", "build_ru.py",
                "Cyrillic place words of the faker Russian and Ukrainian address lists, the faker Russian filler"
                " words and the faker romanised Chinese surnames.",
                [(name, "", wrap(words, 110)) for name, words in word_blocks])
    print(", ".join("%s %d" % (n, len(w)) for n, w in blocks + word_blocks) + ", DIMINUTIVES %d" % len(dims))


if __name__ == "__main__":
    main()
