#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) in a build directory of their own and runs one target, or all of
# them one after another, for a time budget each. Fetches nothing: the corpus
# starts from the kept regression inputs, the test fixtures of the target's
# format and, when TW_FUZZ_SEEDS is set, the files under $TW_FUZZ_SEEDS/TARGET.
# Findings land in the build directory's findings/TARGET folder.
# Usage: scripts/fuzz.sh TARGET|all SECONDS
#   TW_FUZZ_BUILD_DIR  build directory (default build-fuzz)
#   TW_FUZZ_JOBS       parallel fuzzing processes per target (default 1)
#   TW_FUZZ_RSS_MB     memory limit of one input (default 2048)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($# != 2)); then
  sed -n '2,13p' "$0" >&2
  exit 2
fi
target=$1
seconds=$2
build="${TW_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${TW_FUZZ_JOBS:-1}"
rss="${TW_FUZZ_RSS_MB:-2048}"

all=$(sed -n '/^set(TW_FUZZ_TARGETS/,/)/p' "$root/fuzz/CMakeLists.txt" | tr -d '()' | sed 's/set\|TW_FUZZ_TARGETS//g' | xargs)
if [[ "$target" == all ]]; then
  targets=$all
elif [[ " $all " == *" $target "* ]]; then
  targets=$target
else
  echo "fuzz: unknown target $target (one of: $all)" >&2
  exit 2
fi

"$root/scripts/setup.sh" "$root/scripts/fuzz-packages.txt"
# Library allocations that outlive the process on purpose are not findings.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Stack traces of findings with names in them.
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 -DTW_FUZZ=ON -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "${TW_FUZZ_BUILD_JOBS:-3}" --target $(for t in $targets; do echo "fuzz-$t"; done)

# The test fixtures that seed each target, beside its regression inputs.
fixtures() {
  case $1 in
    zip | archive) echo tests/formats/zip/fixtures ;;
    office) echo tests/formats/office/fixtures ;;
    rtf | legacy | xls | ppt | msg) echo tests/formats/legacy/fixtures ;;
    opendocument) echo tests/formats/opendocument/fixtures ;;
    pdf) echo tests/formats/pdf/fixtures ;;
    scan) echo tests/formats/office/fixtures tests/formats/pdf/fixtures ;;
    picture_meta) echo tests/fuzz-regressions/picture tests/ocr/data ;;
    images) echo tests/fuzz-regressions/picture tests/fuzz-regressions/picture_meta tests/ocr/data ;;
  esac
}
dictionary() {
  case $1 in
    markup | office | drawing | opendocument | scan) echo "$root/fuzz/dict/markup.dict" ;;
    mail) echo "$root/fuzz/dict/mime.dict" ;;
    pdf | pdf_content | pdf_fonts) echo "$root/fuzz/dict/pdf.dict" ;;
  esac
}

for t in $targets; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  # libFuzzer stops at once on a corpus folder that does not exist.
  seeds=()
  [[ -d "$root/tests/fuzz-regressions/$t" ]] && seeds+=("$root/tests/fuzz-regressions/$t")
  for f in $(fixtures "$t"); do seeds+=("$root/$f"); done
  [[ -n "${TW_FUZZ_SEEDS:-}" && -d "$TW_FUZZ_SEEDS/$t" ]] && seeds+=("$TW_FUZZ_SEEDS/$t")
  args=(-max_total_time="$seconds" -rss_limit_mb="$rss" -malloc_limit_mb="$rss" -timeout=10
        -report_slow_units=1 -print_final_stats=1 -artifact_prefix="$findings/")
  dict=$(dictionary "$t")
  [[ -n "$dict" ]] && args+=(-dict="$dict")
  if ((jobs > 1)); then args+=(-fork="$jobs" -ignore_crashes=1); fi
  echo "fuzz: $t for ${seconds}s" >&2
  (cd "$findings" && "$build/fuzz/fuzz-$t" "${args[@]}" "$corpus" "${seeds[@]}") || echo "fuzz: $t stopped on a finding (see $findings)" >&2
done
