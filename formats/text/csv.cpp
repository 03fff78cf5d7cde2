// Delimited tables: the delimiter guess, the cell scanner, the header row,
// the cells' fields read in blocks of rows, the header passes and the output
// that keeps every byte outside the replaced values.
#include "formats/text/csv.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/errors.h"
#include "core/text.h"
#include "detect/field_labels.h"
#include "detect/tables_seam.h"
#include "formats/labels.h"
#include "formats/text/link_renames.h"
#include "formats/text/packed.h"
#include "formats/text/passes.h"
#include "formats/text/plain.h"
#include "formats/text/sweep.h"
#include "formats/text/tables.h"
#include "detect/joined_names.h"
#include "detect/word_tests.h"

namespace tw {
namespace detail {
namespace {

constexpr char32_t CANDIDATES[] = {U',', U';', U'\t', U'|'};

const std::unordered_set<std::u32string>& COLUMN_LABELS() {
  static const std::unordered_set<std::u32string> s = [] {
    std::u32string all =
    U"name names fullname surname lastname firstname forename givenname nickname alias contact person "
    U"people who owner customer client clients user users employee employees staff member members patient "
    U"patients student students tenant tenants guest guests buyer seller vendor supplier payee payer "
    U"recipient sender author reviewer approver assignee manager agent rep salesperson attendee "
    U"participant applicant candidate beneficiary spouse child children phone telephone tel mobile cell "
    U"fax email mail address street city town state county zip postcode postal country company firm "
    U"organisation organization org employer department dept team role title position job occupation date "
    U"day week month year quarter period time hour hours minutes total totals subtotal sum amount amounts "
    U"balance price cost fee rate qty quantity units count number id ref reference code account iban bic "
    U"swift routing invoice receipt order status type category kind note notes comment comments remark "
    U"remarks description details memo subject message text summary item items product service project "
    U"task source target value values score grade gender sex age birthday dob nationality language "
    U"signature signed yes no "
    U"vorname nachname familienname rufname kunde kunden kundin mitarbeiter mitarbeiterin ansprechpartner "
    U"ansprechpartnerin inhaber empfänger absender telefon handy mobil anschrift adresse strasse straße "
    U"ort wohnort plz land firma unternehmen arbeitgeber abteilung vertrag verträge datum woche monat jahr "
    U"stunden betrag summe gesamt preis kosten anzahl menge nummer konto rechnung beleg bemerkung "
    U"bemerkungen notiz notizen kommentar beschreibung geburtsdatum geburtstag geschlecht alter "
    U"staatsangehörigkeit unterschrift "
    U"nom prénom prenom cliente salarié salarie employé employe téléphone portable rue ville pays société "
    U"societe entreprise contrat semaine mois année annee montant prix numéro numero compte facture "
    U"remarque commentaire naissance sexe "
    U"nombre apellido apellidos teléfono telefono móvil movil dirección direccion calle ciudad país "
    U"empresa contrato fecha semana mes año importe precio número cuenta factura nota notas comentario "
    U"nacimiento "
    U"nome cognome dipendente cellulare indirizzo via città citta azienda contratto data settimana mese "
    U"anno importo prezzo conto fattura nascita "
    U"naam voornaam achternaam klant medewerker telefoon adres straat plaats woonplaats bedrijf contract "
    U"maand jaar bedrag prijs rekening factuur opmerking geboortedatum "
    U"sobrenome endereço endereco cidade valor conta "
    U"imię imie nazwisko klient pracownik ulica miasto umowa tydzień miesiąc rok kwota cena numer faktura "
    U"uwagi "
    U"jméno jmeno příjmení prijmeni zákazník zakaznik adresa ulice město mesto smlouva týden měsíc částka "
    U"číslo účet poznámka "
    U"betreuer berater bearbeiter sachbearbeiter vermittler makler verantwortlich zahler auftraggeber "
    U"auftragnehmer bevollmächtigter vermieter mieter kontoinhaber ehepartner steuerberater bank "
    U"verbindung steuer kundennr steuernummer anrede titel vorgang geburtsort zahlung payeur mandataire "
    U"destinataire courriel conseiller bénéficiaire beneficiaire locataire propriétaire proprietaire "
    U"gérant gerant responsable expéditeur expediteur titulaire interlocuteur titular beneficiario "
    U"remitente destinatario arrendatario arrendador gestor correo intestatario mittente referente "
    U"beheerder huurder verhuurder ontvanger afzender contactpersoon "
    U"quantité quantite cantidad quantità quantita quantidade aantal antal ilość ilosc množství mnozstvi "
    U"stück stueck pièce piece pièces unité unite unidad unidades unità articolo artículo articulo article "
    U"artikel désignation designation libellé libelle référence produit producto prodotto produkt taux "
    U"tasa tasso ";
    std::unordered_set<std::u32string> out;
    size_t i = 0;
    while (i < all.size()) {
      size_t j = all.find(U' ', i);
      if (j == std::u32string::npos) j = all.size();
      if (j > i) out.insert(all.substr(i, j - i));
      i = j + 1;
    }
    return out;
  }();
  return s;
}

const std::unordered_set<std::u32string>& COLUMN_LABELS_FOLDED() {
  static const std::unordered_set<std::u32string> s = [] {
    std::unordered_set<std::u32string> out;
    for (const auto& w : COLUMN_LABELS()) out.insert(fold_accents(w));
    return out;
  }();
  return s;
}

// Words of at least 4 letters, purely alphabetic, longest first.
const std::vector<std::u32string>& LABEL_PARTS() {
  static const std::vector<std::u32string> v = [] {
    std::vector<std::u32string> out;
    for (const auto& w : COLUMN_LABELS())
      if (w.size() >= 4 && std::all_of(w.begin(), w.end(), is_letter)) out.push_back(w);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
    return out;
  }();
  return v;
}

std::u32string trimmed(std::u32string_view s) { return std::u32string(trim(s)); }

size_t count_digits(std::u32string_view s) { return std::count_if(s.begin(), s.end(), is_decimal); }
size_t count_letters(std::u32string_view s) { return std::count_if(s.begin(), s.end(), is_letter); }

// Lower-case NFC words: maximal runs of letters and digits.
std::vector<std::u32string> low_words(std::u32string_view s) {
  std::vector<std::u32string> out;
  std::u32string t = to_lower(nfc(s));
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && !(is_letter(t[i]) || is_decimal(t[i]))) ++i;
    size_t a = i;
    while (i < t.size() && (is_letter(t[i]) || is_decimal(t[i]))) ++i;
    if (i > a) out.push_back(t.substr(a, i - a));
  }
  return out;
}

Escape quote_doubler(char32_t quote) {
  return [quote](std::u32string_view s) {
    std::u32string out;
    for (char32_t c : s) {
      out += c;
      if (c == quote) out += c;
    }
    return out;
  };
}

// What a file's reading needs of its table.
struct Sheet {
  std::u32string_view text;
  char32_t delim;
  CsvTable table;
  size_t hi = 0;                                   // header row
  bool headed = false;                             // it counts as a header row
  bool form = false;                               // a form: each row a label and its value
  std::vector<std::u32string> header;              // texts of row hi
  std::vector<std::optional<std::u32string>> preamble;  // labels of the rows above hi
  // The column under a bare "name" header whose lower-case words may name
  // things, where no header tells of a person; and which headers end in a name.
  std::optional<size_t> thing_names;
  std::vector<bool> name_heads;

  std::u32string_view raw(const CsvCell& c) const { return text.substr(c.start, c.end - c.start); }
  size_t width(size_t r) const { return table.rows[r + 1] - table.rows[r]; }
  const CsvCell& cell(size_t r, size_t i) const { return table.cells[table.rows[r] + i]; }
};

// The label cell of a form's row, its colon and blanks dropped; none when blank.
std::optional<std::u32string> row_label(const std::vector<std::u32string>& row) {
  if (row.empty() || is_blank(row[0]) || row[0].size() > 40) return std::nullopt;
  std::u32string l = row[0];
  while (!l.empty() && (l.back() == U':' || is_space(l.back()))) l.pop_back();
  if (l.empty()) return std::nullopt;
  return l;
}

// A row's value under the bare "name" header names a thing ("devops",
// "webhooks") when it has that shape and no other cell of the row tells of a
// person; it is then read without the label, under which detection takes a
// lone lower-case word for a user's login.
bool thing_name_cell(const Sheet& s, size_t r, size_t i) {
  auto value = [&](size_t k) {
    const CsvCell& c = s.cell(r, k);
    return _csv_value_units(s.raw(c), c.quoted).second;
  };
  if (s.thing_names != i || !thing_name_shape(value(i))) return false;
  for (size_t k = 0; k < s.width(r); ++k)
    if (k != i && person_value(value(k), k < s.name_heads.size() && s.name_heads[k])) return false;
  return true;
}

std::optional<std::u32string> cell_label(const Sheet& s, size_t r, size_t i) {
  if (s.form) return i == 1 && r < s.preamble.size() ? s.preamble[r] : std::nullopt;
  if (r > s.hi) {
    if (i < s.header.size() && !s.header[i].empty() && !thing_name_cell(s, r, i)) return s.header[i];
    return std::nullopt;
  }
  if (r < s.hi && i > 0) return s.preamble[r];
  return std::nullopt;
}

Field make_field(const Sheet& s, size_t r, size_t i) {
  const CsvCell& c = s.cell(r, i);
  auto [units, dec] = _csv_value_units(s.raw(c), c.quoted);
  Escape esc = c.quoted ? quote_doubler(U'"') : Escape{};
  auto [linked, links] = _linkify(std::move(units), esc);
  Field f(std::move(linked), cell_label(s, r, i), esc);
  if (!links.empty()) f.links = std::move(links);
  f.solo = s.headed && r == s.hi;
  return f;
}

// The cell's field as detection read it: edits count positions in the
// prepared text (wide gaps closed, controls hidden), so every later reader of
// a cell's edits must see the same preparation.
Field prepared_field(const Sheet& s, size_t r, size_t i) {
  Field f = make_field(s, r, i);
  _prepare(f, nullptr);
  return f;
}

// The cell as written back: quoted when a stand-in brought in a delimiter, a
// quote or a line break that the raw cell did not hold.
std::u32string render_cell(const Sheet& s, size_t r, size_t i, std::vector<Edit> edits) {
  const CsvCell& c = s.cell(r, i);
  Field f = prepared_field(s, r, i);
  f.result = std::move(edits);
  std::u32string out = f.render();
  if (c.quoted) return out;
  auto specials = [&](std::u32string_view t) {
    return std::count_if(t.begin(), t.end(), [&](char32_t ch) {
      return ch == s.delim || ch == U'"' || ch == U'\r' || ch == U'\n';
    });
  };
  if (specials(out) <= specials(s.raw(c))) return out;
  std::u32string quoted = U"\"";
  for (char32_t ch : out) {
    quoted += ch;
    if (ch == U'"') quoted += ch;
  }
  quoted += U'"';
  return quoted;
}


// Header words: a header cell read as a person stays one when the data or the
// run knows the name; a label word read as a person becomes a label again.
void header_words(const Sheet& s, FieldEdits& edits, const std::set<std::u32string>& data_words,
                  const FieldEngine& engine, FileStats* stats) {
  struct Verdict {
    size_t cell;
    size_t k;
    std::string v;
  };
  std::vector<Verdict> verdicts;
  std::optional<std::set<std::u32string>> run_words;
  auto known_words = [&]() -> const std::set<std::u32string>& {
    if (!run_words) {
      run_words.emplace();
      if (engine.run_names)
        for (const auto& n : engine.run_names())
          for (auto& w : low_words(n)) run_words->insert(w);
    }
    return *run_words;
  };
  size_t strong = 0;
  auto data_word = [&](const std::u32string& w) { return data_words.count(w) > 0; };
  auto known_word = [&](const std::u32string& w) { return known_words().count(w) > 0; };
  for (size_t i = 0; i < s.width(s.hi); ++i) {
    size_t idx = s.table.rows[s.hi] + i;
    if (edits.none(idx)) continue;
    std::vector<Edit> list = edits.of(idx);
    std::u32string dec = prepared_field(s, s.hi, i).dec();
    std::u32string t = trimmed(dec);
    if (t.empty()) continue;
    // A header of several words is judged as every table format judges one.
    if (std::any_of(t.begin(), t.end(), is_space)) {
      std::vector<TypedRange> spans;
      for (const Edit& e : list) spans.push_back({e.start, e.end, e.etype});
      for (size_t k : header_label_readings(dec, spans, data_word, known_word)) verdicts.push_back({idx, k, "drop"});
      continue;
    }
    for (size_t k = 0; k < list.size(); ++k) {
      const Edit& e = list[k];
      auto words = low_words(std::u32string_view(dec).substr(e.start, e.end - e.start));
      auto any = [&](auto pred) { return std::any_of(words.begin(), words.end(), pred); };
      std::string v;
      if (e.etype == "EMAIL" || e.etype == "PHONE" || e.etype == "SSN" ||
          any([&](const auto& w) { return data_words.count(w) > 0; })) {
        v = "keep";
      } else if (e.etype != "PERSON") {
        v = "drop";
      } else {
        if (any([&](const auto& w) { return known_words().count(w) > 0; }))
          v = "keep";
        else if (any([](const auto& w) { return _label_word(w, true); }))
          v = "drop";
        else if (any([](const auto& w) { return _label_word(w, false); }))
          v = any([](const auto& w) { return _lexicon_name(w); }) ? "soft" : "drop";
        else if (any([](const auto& w) { return _lexicon_name(w); }))
          v = "keep";
        else
          v = "weak";
        if (v == "keep") ++strong;
      }
      verdicts.push_back({idx, k, v});
    }
  }
  std::map<size_t, std::set<size_t>> gone;
  for (const auto& v : verdicts)
    if (v.v == "drop" || (v.v == "soft" && strong < 2)) gone[v.cell].insert(v.k);
  for (auto& [idx, ks] : gone) {
    std::vector<Edit> kept, list = edits.of(idx);
    for (size_t k = 0; k < list.size(); ++k) {
      if (ks.count(k))
        count_withdrawn(stats, list[k].etype);
      else
        kept.push_back(std::move(list[k]));
    }
    edits.set(idx, kept);
  }
}

}  // namespace

bool _label_word(std::u32string_view word, bool hard) {
  std::u32string w = to_lower(nfc(word));
  if (COLUMN_LABELS().count(w) || COLUMN_LABELS_FOLDED().count(fold_accents(w))) return true;
  if (w.size() >= 7 && !_lexicon_name(w))
    for (const auto& part : LABEL_PARTS())
      if (w.size() >= part.size() + 2 && (w.starts_with(part) || w.ends_with(part))) return true;
  if (hard) return false;
  try {
    return tables_seam::NOT_NAMES().count(w) > 0 || generic_word(w);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace detail

std::vector<std::u32string> header_words_lower(std::u32string_view text) { return detail::low_words(text); }

std::vector<size_t> header_label_readings(std::u32string_view header, const std::vector<TypedRange>& spans,
                                          const WordTest& data_word, const WordTest& known_word) {
  using namespace detail;
  std::vector<size_t> out;
  std::u32string_view t = trim(header);
  if (t.empty() || std::none_of(t.begin(), t.end(), is_space)) return out;
  const bool digits = std::any_of(header.begin(), header.end(), is_decimal);
  for (size_t k = 0; k < spans.size(); ++k) {
    const TypedRange& e = spans[k];
    if (e.end > header.size() || e.start >= e.end) continue;
    std::u32string_view read = header.substr(e.start, e.end - e.start);
    auto words = low_words(read);
    if (words.empty() || std::any_of(words.begin(), words.end(), data_word)) continue;
    bool drop = false;
    if (e.etype == "STREET_ADDRESS" || e.etype == "CITY") {
      drop = !digits || std::all_of(words.begin(), words.end(), [](const auto& w) {
               return _label_word(w, false) || std::all_of(w.begin(), w.end(), is_decimal);
             });
    } else if (e.etype == "PERSON" && t != trim(read)) {
      // Part of a header read as a name ("- Formatted" taken for a
      // sign-off): dropped unless a word is a listed name or one the run
      // knows as a person's.
      drop = std::none_of(words.begin(), words.end(), [&](const auto& w) { return _lexicon_name(w) || known_word(w); });
    }
    if (drop) out.push_back(k);
  }
  return out;
}

namespace detail {

char32_t _sniff_delim(std::u32string_view text, std::string_view ext) {
  if (ext == ".tsv") return U'\t';
  std::u32string sample;
  size_t lines = 0, i = 0;
  while (i < text.size() && lines < 50) {
    size_t j = i;
    while (j < text.size() && text[j] != U'\n' && text[j] != U'\r') ++j;
    if (lines) sample += U'\n';
    sample.append(text.substr(i, j - i));
    ++lines;
    if (j < text.size() && text[j] == U'\r') ++j;
    if (j < text.size() && text[j] == U'\n') ++j;
    i = j;
  }
  return sniff_delimiter(sample).value_or(U',');
}

CsvTable _csv_cells(std::u32string_view text, char32_t delim, char32_t quote) {
  if (text.size() >= UINT32_MAX) throw Error("table too large");
  CsvTable t;
  t.rows.push_back(0);
  size_t n = text.size(), pos = 0;
  auto stop = [&](char32_t c) { return c == delim || c == U'\r' || c == U'\n'; };
  if (n == 0) {
    t.cells.push_back({0, 0, false});
    t.rows.push_back(1);
    return t;
  }
  while (true) {
    while (true) {
      size_t start = pos;
      bool quoted = pos < n && text[pos] == quote;
      if (quoted) {
        size_t j = pos + 1;
        while (j < n) {
          if (text[j] == quote) {
            if (j + 1 < n && text[j + 1] == quote) {
              j += 2;
              continue;
            }
            break;
          }
          ++j;
        }
        pos = j >= n ? n : j + 1;
      }
      while (pos < n && !stop(text[pos])) ++pos;
      t.cells.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(pos), quoted});
      if (pos < n && text[pos] == delim) {
        ++pos;
        continue;
      }
      break;
    }
    if (pos < n && text[pos] == U'\r') ++pos;
    if (pos < n && text[pos] == U'\n') ++pos;
    t.rows.push_back(static_cast<uint32_t>(t.cells.size()));
    if (pos >= n) break;
  }
  return t;
}

std::pair<std::vector<U>, std::u32string> _csv_value_units(std::u32string_view cell, bool quoted, char32_t quote) {
  std::vector<U> units;
  if (!quoted) {
    units.push_back(U::text(std::u32string(cell)));
    return {std::move(units), std::u32string(cell)};
  }
  std::u32string dec;
  units.emplace_back(FIXED, std::u32string(1, quote), std::u32string());
  size_t i = 1, n = cell.size();
  std::u32string plain;
  auto flush = [&] {
    if (plain.empty()) return;
    dec += plain;
    units.push_back(U::text(std::move(plain)));
    plain.clear();
  };
  while (i < n) {
    if (cell[i] == quote) {
      if (i + 1 < n && cell[i + 1] == quote) {
        flush();
        units.emplace_back(ATOM, std::u32string(2, quote), std::u32string(1, quote));
        dec += quote;
        i += 2;
        continue;
      }
      flush();
      units.emplace_back(FIXED, std::u32string(cell.substr(i)), std::u32string());
      return {std::move(units), dec};
    }
    plain += cell[i++];
  }
  flush();
  return {std::move(units), dec};
}

bool _csv_heady(const std::vector<std::u32string>& cells) {
  size_t filled = 0, plain = 0;
  for (const auto& c : cells) {
    if (is_blank(c)) continue;
    ++filled;
    if (c.size() > 40 || c.find(U'@') != std::u32string::npos) return false;
    size_t d = count_digits(c);
    if (d && (d > 2 || count_letters(c) < 3)) return false;
    plain += d == 0;
  }
  return filled > 0 && plain * 2 > filled;
}

bool _csv_label_rows(const std::vector<std::vector<std::u32string>>& texts) {
  size_t labels = 0, filled = 0;
  for (const auto& row : texts) {
    size_t cells = static_cast<size_t>(std::count_if(row.begin(), row.end(), [](const auto& c) { return !is_blank(c); }));
    if (cells == 0) continue;
    if (row.size() > 2 || cells != 2) return false;
    ++filled;
    std::u32string_view key = trim(row[0]);
    while (!key.empty() && key.back() == U':') key.remove_suffix(1);
    if (key.size() > 40 || count_digits(key)) return false;
    labels += _schema_label(key) || !label_kinds(key).empty();
  }
  // The first row's key must be a label too: a header "Name,Email" over
  // people's rows starts with a label but the rows below it do not.
  if (texts.empty() || texts[0].empty()) return false;
  std::u32string_view first = trim(texts[0][0]);
  while (!first.empty() && first.back() == U':') first.remove_suffix(1);
  const bool first_label = _schema_label(first) || !label_kinds(first).empty();
  return first_label && filled >= 2 && labels * 2 > filled;
}

size_t _csv_header_row(const std::vector<std::vector<std::u32string>>& texts) {
  if (texts.empty()) return 0;
  auto filled = [](const std::vector<std::u32string>& r) {
    return static_cast<size_t>(std::count_if(r.begin(), r.end(), [](const auto& c) { return !is_blank(c); }));
  };
  // A first row of one filled cell in a wider table is a title or a firm's
  // name over the header ("Kestrel Widgets Ltd,,"), unless no later row reads
  // as one.
  if (texts.size() >= 2 && _csv_heady(texts[0]) && (filled(texts[0]) >= 2 || texts[0].size() == 1)) {
    bool widest = true;
    for (size_t r = 1; r < texts.size() && r <= 5; ++r) widest &= texts[0].size() >= texts[r].size();
    if (widest) return 0;
  }
  for (size_t r = 0; r < texts.size() && r < 40; ++r) {
    const auto& row = texts[r];
    size_t f = filled(row);
    if (f < 3 || row.size() - f > 1 || !_csv_heady(row)) continue;
    size_t non_empty = 0, same = 0;
    for (size_t k = r + 1; k < texts.size() && k <= r + 5; ++k) {
      if (!filled(texts[k])) continue;
      ++non_empty;
      same += texts[k].size() == row.size();
    }
    if (non_empty && same * 2 >= non_empty) return r;
  }
  return 0;
}

namespace {

// The rows above a table's header laid out as a letter's lines (a firm's
// name, its street, its town, one cell a row): the company block there keeps
// its own data, as on a sheet or in a text. A row of two or more cells ends
// the lines.
void preamble_company_block(const Sheet& s, std::vector<Field>& fields,
                            const std::vector<std::pair<size_t, size_t>>& place, FileStats* stats) {
  std::vector<std::optional<size_t>> lines;
  for (size_t k = 0; k < fields.size() && place[k].first < s.hi;) {
    const size_t r = place[k].first;
    std::optional<size_t> line;
    size_t filled = 0;
    for (; k < fields.size() && place[k].first == r; ++k)
      if (!is_blank(fields[k].dec())) {
        line = k;
        ++filled;
      }
    if (filled > 1) break;
    lines.push_back(line);
  }
  _line_company_blocks(fields, lines, stats);
}

}  // namespace

std::u32string _redact_csv_blocks(std::u32string text, const FieldEngine& engine, FileStats* stats,
                                  std::string_view ext, size_t block_cells) {
  Sheet s{text, _sniff_delim(text, ext), {}, 0, false, {}, {}};
  s.table = _csv_cells(text, s.delim);
  size_t rows = s.table.row_count();

  // Header row and preamble labels, from the first rows' cell texts.
  std::vector<std::vector<std::u32string>> texts;
  for (size_t r = 0; r < rows && r < 41; ++r) {
    std::vector<std::u32string> row;
    for (size_t i = 0; i < s.width(r); ++i) {
      const CsvCell& c = s.cell(r, i);
      row.push_back(trimmed(_csv_value_units(s.raw(c), c.quoted).second));
    }
    texts.push_back(std::move(row));
  }
  s.hi = _csv_header_row(texts);
  s.header = texts.empty() ? std::vector<std::u32string>{} : texts[s.hi];
  if (rows > s.hi + 1) {
    bool plain_header = s.hi == 0 && std::all_of(s.header.begin(), s.header.end(), [](const auto& h) {
                          return h.size() <= 40 && count_digits(h) == 0 && h.find(U'@') == std::u32string::npos;
                        });
    s.headed = _csv_heady(s.header) || plain_header;
  }
  // A form of label and value rows ("Last name,HALVIK" over "First name,
  // INGRID") has no header row: its first row is a value like the others,
  // and a label under "Last name" is no surname.
  if (_csv_label_rows(texts) && rows <= texts.size()) {
    s.form = true;
    s.headed = false;
    s.hi = 0;
    s.header.clear();
    for (size_t r = 0; r < rows; ++r) s.preamble.push_back(row_label(texts[r]));
  }
  for (size_t r = 0; r < s.hi; ++r) s.preamble.push_back(row_label(texts[r]));
  if (s.headed && std::none_of(s.header.begin(), s.header.end(), [](const auto& h) { return person_key(h); })) {
    for (size_t i = 0; i < s.header.size(); ++i) {
      s.name_heads.push_back(name_key(s.header[i]));
      if (!s.thing_names && bare_name_key(s.header[i])) s.thing_names = i;
    }
  }

  // Name-part columns of the header.
  std::vector<size_t> first_cols, last_cols;
  if (s.headed)
    for (size_t i = 0; i < s.header.size(); ++i)
      if (auto sl = _schema_label(s.header[i])) (sl->part == "first" ? first_cols : last_cols).push_back(i);

  // Blocks of whole rows, the header row in the first.
  std::vector<std::pair<size_t, size_t>> blocks;
  for (size_t r = 0; r < rows;) {
    size_t b = r, cells = 0;
    while (b < rows && (b <= s.hi || cells < block_cells || b == r)) cells += s.width(b++);
    blocks.push_back({r, b});
    r = b;
  }

  // The edits of every cell, held compactly between the blocks.
  FieldEdits all_edits(s.table.cells.size());
  bool changed = false;
  KnownTypes known;
  std::set<std::u32string> data_words;
  // One block's fields, their cells' global indices and places. Sized once a
  // block: a block holds some hundred thousand fields, and growing the vector
  // moved every field made so far into fresh memory again. The vectors are
  // emptied, not let go, between blocks: a fresh vector of a block's fields
  // is some twenty megabytes of new pages, taken from the system again for
  // every block of both passes.
  std::vector<Field> fields;
  std::vector<size_t> index;
  std::vector<std::pair<size_t, size_t>> place;  // (row, column)
  for (auto [r0, r1] : blocks) {
    const size_t cells = s.table.rows[r1] - s.table.rows[r0];
    fields.clear();
    index.clear();
    place.clear();
    fields.reserve(cells);
    index.reserve(cells);
    place.reserve(cells);
    for (size_t r = r0; r < r1; ++r)
      for (size_t i = 0; i < s.width(r); ++i) {
        fields.push_back(make_field(s, r, i));
        index.push_back(s.table.rows[r] + i);
        place.push_back({r, i});
      }
    ColumnStep columns = [&](std::vector<Field>& fs, FileStats* st) {
      try {
        if (s.headed) {
          Rows table;
          for (size_t k = 0; k < fs.size(); ++k) {
            auto [r, i] = place[k];
            if (r <= s.hi) continue;
            if (table.empty() || (k > 0 && place[k - 1].first != r)) table.emplace_back().reserve(s.width(r));
            Cell c;
            if (i < s.header.size()) c.head = s.header[i];
            c.text = fs[k].dec();
            c.col = static_cast<int64_t>(i);
            c.ref = TableRef{&fs[k], 0};
            for (const Edit& e : fs[k].result) c.spans.push_back({e.start, e.end, e.etype});
            table.back().push_back(std::move(c));
          }
          _apply_table(table, engine, st, &fs);
        } else {
          std::vector<std::vector<Field*>> table;
          for (size_t k = 0; k < fs.size(); ++k) {
            if (k == 0 || place[k - 1].first != place[k].first) table.emplace_back();
            table.back().push_back(&fs[k]);
          }
          _headless_columns(table, engine, st, &fs);
        }
      } catch (const std::exception&) {
      }
    };
    redact_fields(engine, fields, stats, s.headed, columns);
    _link_fixups(fields, engine);
    if (r0 == 0 && s.hi > 0) preamble_company_block(s, fields, place, stats);

    // A row's first and last names make a full name the run knows.
    if (engine.add_person && !first_cols.empty() && !last_cols.empty()) {
      for (size_t k = 0; k < fields.size();) {
        size_t r = place[k].first, k0 = k;
        while (k < fields.size() && place[k].first == r) ++k;
        if (r <= s.hi) continue;
        auto value = [&](size_t col) -> std::optional<std::u32string> {
          if (k0 + col >= k) return std::nullopt;
          const Field& f = fields[k0 + col];
          std::u32string dec = f.dec();
          auto v = _name_part_value(dec);
          if (!v) return std::nullopt;
          for (const Edit& e : f.result)
            if (e.etype == "PERSON" && e.start == v->first && e.end == v->second)
              return dec.substr(v->first, v->second - v->first);
          return std::nullopt;
        };
        std::vector<std::u32string> firsts, lasts;
        for (size_t c : first_cols)
          if (auto v = value(c)) firsts.push_back(*v);
        for (size_t c : last_cols)
          if (auto v = value(c)) lasts.push_back(*v);
        if (firsts.empty() || lasts.size() != 1) continue;
        std::u32string full;
        for (const auto& f : firsts) full += f + U" ";
        engine.add_person(nfc(full + lasts[0]));
      }
    }
    // Values known in other blocks get their stand-ins again from the engine
    // when met: only the values and their types are kept.
    if (blocks.size() > 1)
      for (auto& [v, kv] : _known_names(fields, engine)) known.add(v, kv.etype);
    for (size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].result.empty()) continue;
      if (place[k].first > s.hi) {
        std::u32string dec = fields[k].dec();
        for (const Edit& e : fields[k].result)
          if (e.etype == "PERSON")
            for (auto& w : low_words(std::u32string_view(dec).substr(e.start, e.end - e.start))) data_words.insert(w);
      }
      all_edits.set(index[k], fields[k].result);
      changed = true;
    }
  }

  // Values known in one block are swept in the others: the sweep works on the
  // cells' fields, so a stand-in is written with the cell's own quoting.
  if (blocks.size() > 1 && !known.empty()) {
    const KnownElsewhere elsewhere(known);
    for (auto [r0, r1] : blocks) {
      const size_t cells = s.table.rows[r1] - s.table.rows[r0];
      fields.clear();
      index.clear();
      fields.reserve(cells);
      index.reserve(cells);
      for (size_t r = r0; r < r1; ++r)
        for (size_t i = 0; i < s.width(r); ++i) {
          fields.push_back(prepared_field(s, r, i));
          index.push_back(s.table.rows[r] + i);
          if (!all_edits.none(index.back())) fields.back().result = all_edits.of(index.back());
        }
      std::vector<size_t> before;
      for (const Field& f : fields) before.push_back(f.result.size());
      _sweep_known(fields, stats, engine, &elsewhere);
      for (size_t k = 0; k < fields.size(); ++k)
        if (fields[k].result.size() != before[k] || (!fields[k].result.empty() && !all_edits.same(index[k], fields[k].result))) {
          all_edits.set(index[k], fields[k].result);
          changed = true;
        }
    }
  }

  std::vector<Field>().swap(fields);
  std::vector<size_t>().swap(index);
  std::vector<std::pair<size_t, size_t>>().swap(place);

  if (s.headed) {
    header_words(s, all_edits, data_words, engine, stats);
    std::set<size_t> name_cols(first_cols.begin(), first_cols.end());
    name_cols.insert(last_cols.begin(), last_cols.end());
    for (size_t i : name_cols) {
      if (i >= s.width(s.hi)) continue;
      size_t idx = s.table.rows[s.hi] + i;
      if (all_edits.none(idx)) continue;
      for (const Edit& e : all_edits.of(idx)) count_withdrawn(stats, e.etype);
      all_edits.set(idx, {});
    }
  }
  if (!changed) return text;

  // Output: every byte outside the changed cells as it was. Written packed,
  // so that the source text can be let go before the result is unpacked.
  PackedOut out;
  size_t pos = 0;
  for (size_t r = 0; r < rows; ++r)
    for (size_t i = 0; i < s.width(r); ++i) {
      size_t idx = s.table.rows[r] + i;
      if (all_edits.none(idx)) continue;
      const CsvCell& c = s.table.cells[idx];
      out.append(std::u32string_view(text).substr(pos, c.start - pos));
      out.append(render_cell(s, r, i, all_edits.of(idx)));
      pos = c.end;
    }
  out.append(std::u32string_view(text).substr(pos));
  std::u32string().swap(text);  // swapped, not assigned: assigning keeps the buffer
  s = Sheet{};
  all_edits = FieldEdits();
  release_free_memory();
  return out.unpack();
}

}  // namespace detail

std::optional<char32_t> sniff_delimiter(std::u32string_view sample) {
  // Next to quoted fields first.
  size_t best = 0;
  std::optional<char32_t> pick;
  for (char32_t d : detail::CANDIDATES) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < sample.size(); ++i)
      n += (sample[i] == U'"' && sample[i + 1] == d) || (sample[i] == d && sample[i + 1] == U'"');
    if (n > best) best = n, pick = d;
  }
  if (pick) return pick;
  // Then the one whose count per line is most consistent.
  std::vector<std::u32string_view> lines;
  for (size_t i = 0; i <= sample.size();) {
    size_t j = sample.find(U'\n', i);
    if (j == std::u32string_view::npos) j = sample.size();
    if (j > i) lines.push_back(sample.substr(i, j - i));
    i = j + 1;
  }
  size_t best_lines = 0, best_count = 0;
  for (char32_t d : detail::CANDIDATES) {
    std::map<size_t, size_t> freq;
    for (auto l : lines) ++freq[static_cast<size_t>(std::count(l.begin(), l.end(), d))];
    size_t mode = 0, top = 0;
    for (auto [c, f] : freq)
      if (c > 0 && f > top) top = f, mode = c;
    if (mode > 0 && lines.size() >= 2 && top * 10 >= lines.size() * 9 &&
        (top > best_lines || (top == best_lines && mode > best_count)))
      best_lines = top, best_count = mode, pick = d;
  }
  if (pick) return pick;
  size_t most = 0;
  for (char32_t d : detail::CANDIDATES) {
    size_t n = static_cast<size_t>(std::count(sample.begin(), sample.end(), d));
    if (n > most) most = n, pick = d;
  }
  return pick;
}

std::u32string redact_csv(std::u32string text, const FieldEngine& engine, FileStats* stats, std::string_view ext) {
  return detail::_redact_csv_blocks(std::move(text), engine, stats, ext, detail::CSV_BLOCK_CELLS);
}

}  // namespace tw
