// Brand, invented-word and ordinary-word tests, and the East-European surname endings.
#include "detect/org/brand_words.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "detect/cyrillic/cyrillic_names.h"

namespace tw::detail {
namespace {

struct WordCase {
  const char* word;
  bool expected;
};

TEST(BrandWords, CamelCaseBrands) {
  const WordCase cases[] = {
      {"PayStream", true},    // two English words glued
      {"BrightPath", true},
      {"MacDonald", false},   // a name prefix heads it
      {"VanHouten", false},
      {"FitzGerald", false},
      {"GoodMan", false},     // the whole word is a listed family name
      {"PAYSTREAM", false},   // all capitals
      {"Paystream", false},   // a single capital
      {"ZuxStream", false},   // head no English word
      {"Pay-Stream", false},  // no other characters
  };
  for (const auto& c : cases) EXPECT_EQ(camel_brand(from_utf8(c.word)), c.expected) << c.word;
}

TEST(BrandWords, CoinedBrands) {
  const WordCase cases[] = {
      {"Lexisoft", true},     // stem and a software-brand ending
      {"Apsoft", false},      // six letters never are
      {"Cloudguard", true},   // English head and a compound tail, absent from the census
      {"Wolfgram", false},    // the same shape, but a census surname
      {"Northwind", false},   // its tail ends many surnames
      {"Smith", false},
      {"Kovalenko", false},   // an East-European surname
      {"Lexisoft's", true},   // possessive dropped
      {"Lexi2soft", false},   // not all letters
      {"Blackboard", false},  // an English word
  };
  for (const auto& c : cases) EXPECT_EQ(coined_brand(from_utf8(c.word)), c.expected) << c.word;
}

TEST(BrandWords, OrdinaryWords) {
  const WordCase cases[] = {
      {"Merci", true},   {"Sehr", true},   {"Danke", true},
      {"Rechnungsnummer", true},  // German noun ending
      {"Lieferrechnung", true},
      {"Kreissparkasse", true},   // German institution compound
      {"Tables", true},           // English plural of an English word
      {"Boxes", false},           // fewer than six letters
      {"Mary", false},            // a listed given name never is
      {"Smith", false},
      {"Petrova", false},
      {"Table", false},           // a plain English word is no plural
      {"Merci2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ordinary_word(from_utf8(c.word)), c.expected) << c.word;
}

TEST(BrandWords, CompoundTailsLeaveOutSurnameEndingsAndDerivations) {
  const auto& tails = _compound_tails();
  EXPECT_TRUE(tails.count(U"board"));
  EXPECT_TRUE(tails.count(U"guard"));
  EXPECT_FALSE(tails.count(U"ness"));   // a derivational ending
  EXPECT_FALSE(tails.count(U"wind"));   // too common among surnames
  EXPECT_FALSE(tails.count(U"son"));    // shorter than four letters
}

TEST(EastEuropeanSurnames, StrongEndings) {
  const WordCase cases[] = {
      {"Kovalenko", true}, {"Petrova", true},  {"Beridze", true},   {"Ivanov", true},
      {"Shevchuk", true},  {"Tsereteli", false}, {"Ivov", false},  // four letters
      {"Mikhailovich", true}, {"Grigoryan", true},
      {"Moscow", false},   // an English word
      {"Kiev", false},     // too short
      {"Tableov", false},  // -ov after a vowel
      {"Pavlov's", true},
  };
  for (const auto& c : cases) EXPECT_EQ(strong_surname_latin(from_utf8(c.word)), c.expected) << c.word;
}

}  // namespace
}  // namespace tw::detail
