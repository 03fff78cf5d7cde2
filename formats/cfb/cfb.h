// Compound files (the container of Office 97-2003 documents, Outlook messages
// and embedded OLE objects): read whole into a tree of storages and streams,
// and written anew from a tree as a version-3 file. The reader trusts no
// count of the file: sizes are checked against the file before anything is
// allocated, sector chains and the directory are walked with visited sets,
// and any fault is a "damaged" error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::cfb {

inline constexpr std::string_view MAGIC = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// A storage (with `kids`) or a stream (with `data`). Names are UTF-8.
struct Node {
  std::string name;
  bool stream = false;
  std::array<uint8_t, 16> clsid{};
  std::string data;
  std::vector<Node> kids;
};

// Storages may nest this deep below the root.
inline constexpr size_t MAX_DEPTH = 64;

bool is_compound(std::string_view bytes);

// The whole file as a tree whose root is "Root Entry"; raises tw::Error of
// kind damaged for anything that is not a sound compound file.
Node read(std::string_view bytes);

// A version-3 compound file holding the tree (names cut to 31 characters).
std::string write(const Node& root);

// The stream at a path of names below the root (compared case-insensitively
// in ASCII), or nullptr.
const Node* find(const Node& root, const std::vector<std::string>& path);

}  // namespace tw::cfb
