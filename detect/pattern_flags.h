// PCRE2's compile-option constants (PCRE2_CASELESS, PCRE2_MULTILINE) for the
// detection patterns, which pass them to tw::Regex.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 32
#endif
#include <pcre2.h>
