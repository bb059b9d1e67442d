// Build-time generator: splits an ANSI art file (code page 437 bytes with escape sequences, rows
// ended by CR LF, an optional SAUCE record) into the strings the program draws, and writes them as
// a C++ table of console::ArtString, with the header that declares it.
//
//   ansi_to_cpp ART.ans NAMESPACE NAME OUTPUT.cpp [STRINGS_PER_ROW]
//
// STRINGS_PER_ROW keeps the cut of the art as it was drawn: one count for every row ("2"), or a
// count per row ("1,1,2,1"). A row drawn as two strings is cut at the escape sequence nearest its
// middle, so a colour change never straddles the cut.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxString = 255;  // what one AnsiWrite takes

struct Piece {
  std::string text;
  bool line_end = false;
};

// Drops the end-of-file mark and the SAUCE record (with its comment block) that editors append.
std::string WithoutSauce(std::string bytes) {
  std::size_t eof = bytes.find('\x1A');
  if (eof != std::string::npos) return bytes.substr(0, eof);
  if (bytes.size() >= 128 && bytes.compare(bytes.size() - 128, 5, "SAUCE") == 0)
    bytes.resize(bytes.size() - 128);
  return bytes;
}

// Cuts a row into strings of at most 255 bytes, never inside an escape sequence when it can help
// it.
void SplitRow(const std::string& row, bool line_end, std::vector<Piece>& out) {
  std::size_t start = 0;
  while (row.size() - start > kMaxString) {
    std::size_t cut = start + kMaxString;
    std::size_t escape = row.rfind('\x1B', cut - 1);
    if (escape != std::string::npos && escape > start) {
      std::size_t final = row.find_first_of("@ABCDHJKLMPfmsu", escape + 2);
      if (final == std::string::npos || final >= cut) cut = escape;
    }
    out.push_back({row.substr(start, cut - start), false});
    start = cut;
  }
  out.push_back({row.substr(start), line_end});
}

// Where a row drawn as two strings is cut: the escape sequence nearest the middle of its bytes, or
// the middle itself when the row has none past its start.
std::size_t MiddleCut(const std::string& row) {
  std::size_t middle = row.size() / 2;
  std::size_t best = middle;
  std::size_t best_distance = std::string::npos;
  for (std::size_t at = row.find('\x1B', 1); at != std::string::npos;
       at = row.find('\x1B', at + 1)) {
    std::size_t distance = at > middle ? at - middle : middle - at;
    if (distance < best_distance) {
      best = at;
      best_distance = distance;
    }
  }
  return best;
}

// Reads "2" or "1,1,2,1": the strings each row is drawn in, the last count standing for the rest.
bool ParseCounts(const std::string& text, std::vector<int>& counts) {
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item != "1" && item != "2") return false;
    counts.push_back(item[0] - '0');
  }
  return !counts.empty();
}

std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr,
                 "usage: ansi_to_cpp ART.ans NAMESPACE NAME OUTPUT.cpp OUTPUT.h "
                 "[STRINGS_PER_ROW]\n");
    return 2;
  }
  std::vector<int> counts{1};
  if (argc == 7) {
    counts.clear();
    if (!ParseCounts(argv[6], counts)) {
      std::fprintf(stderr, "ansi_to_cpp: strings per row must be 1 or 2, comma-separated: %s\n",
                   argv[6]);
      return 2;
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ansi_to_cpp: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string bytes = WithoutSauce(std::string(std::istreambuf_iterator<char>(in), {}));
  std::vector<Piece> pieces;
  std::size_t start = 0;
  int line = 1;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    bool line_end = end != std::string::npos;
    if (!line_end) end = bytes.size();
    std::string row = bytes.substr(start, end - start);
    if (row.find('\n') != std::string::npos || row.find('\r') != std::string::npos) {
      std::fprintf(stderr, "%s:%d: a line ends without CR LF\n", argv[1], line);
      return 1;
    }
    int count = counts[std::min<std::size_t>(line - 1, counts.size() - 1)];
    if (line_end && count == 2 && row.size() >= 2) {
      std::size_t cut = MiddleCut(row);
      SplitRow(row.substr(0, cut), false, pieces);
      SplitRow(row.substr(cut), true, pieces);
    } else {
      SplitRow(row, line_end, pieces);
    }
    start = line_end ? end + 2 : end;
    ++line;
  }
  const std::string header_path = argv[5];
  const std::string header_name = header_path.substr(header_path.rfind('/') + 1);
  std::ostringstream header;
  header << "// Generated by ansi_to_cpp from " << argv[1] << "; do not edit.\n"
         << "#pragma once\n\n#include \"program/console/art.h\"\n\nnamespace " << argv[2]
         << " {\n\nextern const console::Art " << argv[3] << ";\n\n}  // namespace " << argv[2]
         << "\n";
  std::ostringstream out;
  out << "// Generated by ansi_to_cpp from " << argv[1] << "; do not edit.\n"
      << "#include \"" << argv[2] << "/" << header_name << "\"\n\nnamespace " << argv[2]
      << " {\n\nnamespace {\n\n"
      << "constexpr console::ArtString kStrings[] = {\n";
  for (const Piece& p : pieces)
    out << "    {std::string_view(" << Literal(p.text) << ", " << p.text.size() << "), "
        << (p.line_end ? "true" : "false") << "},\n";
  out << "};\n\n}  // namespace\n\nconst console::Art " << argv[3]
      << "(kStrings);\n\n}  // namespace " << argv[2] << "\n";
  std::ofstream file(argv[4], std::ios::binary);
  file << out.str();
  std::ofstream declaration(header_path, std::ios::binary);
  declaration << header.str();
  return file.good() && declaration.good() ? 0 : 1;
}
