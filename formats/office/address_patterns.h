// The address shapes the office address rules share, as pattern text to be
// placed inside larger patterns: a house number that is not a year, the US
// state codes and the postcodes (US state and ZIP, UK, Canadian) written in
// their own letter case. Macros, because the pieces are joined into string
// literals that are compiled once where they are used.
#pragma once

// A house number: one to six digits, a letter, "-" or "/" and digits; a year
// from 1900 to 2099 standing alone is none.
#define TW_NOT_YEAR U"(?!(?:19|20)\\d\\d\\b)"
#define TW_HOUSE TW_NOT_YEAR U"\\d{1,6}[A-Za-z]?(?:[-/]\\d+)?"
#define TW_US                                                                                                 \
  U"(?:AL|AK|AZ|AR|CA|CO|CT|DE|DC|FL|GA|HI|ID|IL|IN|IA|KS|KY|LA|ME|MD|MA|MI|MN|MS|MO|MT|NE|NV|NH|NJ|NM|NY|NC|" \
  U"ND|OH|OK|OR|PA|RI|SC|SD|TN|TX|UT|VT|VA|WA|WV|WI|WY|PR)"
// A postcode: a US state and ZIP, a UK postcode or a Canadian one.
#define TW_CORE \
  U"\\b(?:" TW_US U"\\.?,?\\s+\\d{5}(?:-\\d{4})?|[A-Z]{1,2}\\d[A-Z\\d]?\\s*\\d[A-Z]{2}|[A-Z]\\d[A-Z]\\s?\\d[A-Z]\\d)"
// A whole word naming a month: a line holding one is a date, never an address.
#define TW_MONTH                                                                                         \
  U"(?i)\\b(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sept?(?:ember)?|" \
  U"oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\\b"
