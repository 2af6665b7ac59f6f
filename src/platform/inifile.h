// TIniFile: profile-style INI files (settings.qcf, aliases.ini, rssfeed.ini).
//
// Rules, the same for every reader and writer:
// - section and key names compare without regard to ASCII case;
// - values are trimmed and one pair of matching surrounding quotes (" or ') is removed;
// - a key that is present with an empty value reads "" (not the default);
// - ReadInteger accepts decimal and hex ("$1F", "0x1F"); text that is no integer gives the default;
//   ReadBool is ReadInteger != 0; ReadFloat uses "." and gives the default for bad text;
// - a write replaces the key's line in place (its name spelling kept), adds a new key after
//   the last key of its section and a new section at the end; comments, blank lines and the
//   order of everything else are kept;
// - every read sees the file as it is on disk now; a parsed copy is reused only while one stat
//   shows the same device, inode, size and modification time (to the nanosecond); within one
//   turn of a running event loop the file is looked at only by its first read (later reads in
//   that turn see the same parse, or what this program wrote), so settings read for every chat
//   line cost no system call, and an edit made by hand is seen from the next turn on;
// - only regular files are read: a FIFO, a device or a folder at the name reads as a missing
//   file (a FIFO is never opened in a way that waits for a writer);
// - writes go to a temporary file in the same folder that is then renamed over the file;
//   a new file gets mode 0600, an existing one keeps its mode; an existing file that the
//   process may not write is not replaced. A symbolic link to a regular file is written
//   through (the file it names is replaced, the link stays); anything else at the name (a FIFO,
//   a device, a folder, a link to one of them or to nothing) is left alone and the write fails.
//   A failed write throws EIniFileException "Unable to write to <file name>";
// - a file may name an older copy of itself (the place an earlier version kept it): while
//   nothing is at the file's own name, reads see the older copy and a write starts from it, so
//   the first write makes the file with everything the older copy held; the older copy is
//   never written.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace inifile {

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName, std::string olderFile = {})
      : FFileName(std::move(fileName)), FOlderFile(std::move(olderFile)) {}

  const std::string& FileName() const { return FFileName; }

  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  double ReadFloat(const std::string& section, const std::string& ident, double def) const;

  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  void WriteBool(const std::string& section, const std::string& ident, bool value);
  void WriteFloat(const std::string& section, const std::string& ident, double value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  // Key names of a section, in file order (first occurrence of each).
  std::vector<std::string> ReadSection(const std::string& section) const;
  // Section names in file order (first occurrence of each).
  std::vector<std::string> ReadSections() const;
  // "key=value" lines of a section, values as ReadString gives them.
  std::vector<std::string> ReadSectionValues(const std::string& section) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& ident);

 private:
  std::string FFileName;
  std::string FOlderFile;  // read while FFileName is missing; empty: none
};

// Drops every cached parse (tests that rewrite files within one clock tick).
void FlushIniCache();

}  // namespace inifile
