// Neutral answers of the language seam, used until the English language layer
// is wired in: detection then runs on its own patterns and rules alone.
#include "detect/language_seam.h"

namespace tw::lang_seam {

ChunkAnalysis analyze(std::u32string_view) { return {}; }

const std::vector<RecogniserRow>& recogniser_map() {
  static const std::vector<RecogniserRow> rows{
      {"EMAIL_ADDRESS", "EMAIL", 95},   {"IBAN_CODE", "IBAN", 90},      {"CREDIT_CARD", "CREDIT_CARD", 88},
      {"IP_ADDRESS", "IP_ADDRESS", 85}, {"CRYPTO", "ACCOUNT_NUMBER", 84}, {"US_SSN", "SSN", 70},
      {"UK_NINO", "SSN", 70},           {"UK_NHS", "ID_NUMBER", 60},    {"US_ITIN", "TAX_ID", 70},
      {"UK_DRIVING_LICENCE", "DRIVER_LICENSE", 66}, {"MEDICAL_LICENSE", "ID_NUMBER", 50}};
  return rows;
}

bool is_oov(std::u32string_view) { return false; }

std::optional<double> name_score(std::u32string_view) { return std::nullopt; }

}  // namespace tw::lang_seam
