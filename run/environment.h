// Every environment variable the run reads, read here: the names, and how a
// value is taken (as given, or trimmed of surrounding blanks), live in one
// place. Each call reads the variable afresh, so tests may set it between calls.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tw::env {

// HOME; "/" when unset or empty.
std::filesystem::path home();
// Settings folders as given, empty when unset: TW_CONFIG_DIR, APPDATA,
// XDG_CONFIG_HOME.
std::string config_dir();
std::string app_data();
std::string xdg_config_home();
// Evaluation aids as given, empty when unset: the debug-mapping file
// (TW_DEBUG_MAPPING) and the evaluation truth (TW_ORACLE_TRUTH).
std::string debug_mapping();
std::string oracle_truth();

// TW_ISOLATE "0": the run stays in the calling process.
bool isolate_off();
// Time limits in seconds that override the computed ones (TW_FILE_TIMEOUT,
// TW_STALL_TIMEOUT); none when unset or not a finite number.
std::optional<double> file_timeout();
std::optional<double> stall_timeout();

// TW_TABLE_SPLIT trimmed of blanks, none when unset: "0" splits no table, a
// positive whole number fixes the records per block, anything else sizes.
std::optional<std::string> table_split();

// The window's settings: TW_UI_DEBUG (any non-empty value turns window
// debugging on), TW_APPEARANCE trimmed and lower-cased ("light", "dark" or
// anything else), and the display the window would open on (DISPLAY or
// WAYLAND_DISPLAY non-empty).
bool ui_debug();
std::string appearance();
bool has_display();

// The town decision's switches, handed to detection by the run: TW_CITY_MODE
// as given, none when unset (its letters: "a" drops an organisation's towns,
// "b" the towns without a personal cue near them); TW_CITY_W, the cue window
// in characters, none when unset or not a whole number of zero or more.
std::optional<std::string> city_mode();
std::optional<size_t> city_window();
// TW_OCR "rapid" (any case): the built-in text reader is asked for even
// where the system's own recogniser loads.
bool built_in_reader_requested();

// TW_SANDBOX "1" makes a process act sandboxed; on macOS the sandbox's own
// container id does too.
bool sandboxed();
// TW_BOOKMARKS names the bookmark layer ("fake" for tests); TW_BOOKMARKS_LOG
// a file the fake layer logs each opening to.
std::string bookmarks_layer();
std::string bookmarks_log();

// The diagnostic fault markers (off unless set): a file whose name holds the
// marker crashes, hangs or is slow to read. Values as given.
enum class Fault { crash, hang, slow, slow_locked, crash_again };
std::string fault_marker(Fault fault);
// How long a slow file takes (TW_TEST_SLOW_SECONDS).
std::optional<double> slow_seconds();

}  // namespace tw::env
