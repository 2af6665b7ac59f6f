#include "platform/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <QCoreApplication>
#include <QThread>

#include "platform/rtl.h"

namespace inifile {

namespace {

struct TLine {
  enum Kind { Other, Section, Key } kind = Other;
  std::string text;   // the line as stored, without its line end
  std::string name;   // section or key name, trimmed
  std::string value;  // key lines: the text after the first "="
};

// A key looked up by section and key name as the caller spells them; the index holds them
// lower-cased as section + "\n" + key, and hash and compare ignore ASCII case, so a lookup
// builds no string.
struct TKeyRef {
  std::string_view section, ident;
};

std::size_t HashLower(std::size_t h, std::string_view s) {
  for (char c : s) {
    h ^= static_cast<unsigned char>(rtl::LowerChar(c));
    h *= 1099511628211ull;
  }
  return h;
}

bool SameLower(std::string_view lowered, std::string_view any) {
  if (lowered.size() != any.size()) return false;
  for (std::size_t i = 0; i < any.size(); ++i)
    if (lowered[i] != rtl::LowerChar(any[i])) return false;
  return true;
}

struct TKeyHash {
  using is_transparent = void;
  static constexpr std::size_t kBasis = 14695981039346656037ull;
  std::size_t operator()(std::string_view k) const { return HashLower(kBasis, k); }
  std::size_t operator()(const TKeyRef& r) const {
    return HashLower(HashLower(HashLower(kBasis, r.section), "\n"), r.ident);
  }
};

struct TKeyEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  bool operator()(const TKeyRef& r, std::string_view k) const {
    return k.size() == r.section.size() + 1 + r.ident.size() && k[r.section.size()] == '\n' &&
           SameLower(k.substr(0, r.section.size()), r.section) && SameLower(k.substr(r.section.size() + 1), r.ident);
  }
  bool operator()(std::string_view k, const TKeyRef& r) const { return (*this)(r, k); }
};

struct TIndexedKey {
  int line;
  std::string value;  // as ReadString gives it
};

struct TDoc {
  std::vector<TLine> lines;
  bool crlf = false;
  // Readers' index, built once per parse (writers edit a copy and search it line by line):
  // lower-cased section -> its first header; lower-cased section + "\n" + key -> the key's line
  // in that first occurrence of the section, with its value.
  std::unordered_map<std::string, int> sectionIndex;
  std::unordered_map<std::string, TIndexedKey, TKeyHash, TKeyEq> keyIndex;
};

std::string CleanValue(std::string_view raw);

TLine ParseLine(std::string text) {
  TLine l;
  l.text = std::move(text);
  const std::string t = rtl::Trim(l.text);
  if (t.empty() || t[0] == ';') return l;
  if (t[0] == '[') {
    const auto close = t.find(']');
    l.kind = TLine::Section;
    l.name = rtl::Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return l;
  }
  const auto eq = l.text.find('=');
  if (eq == std::string::npos) return l;
  l.kind = TLine::Key;
  l.name = rtl::Trim(std::string_view(l.text).substr(0, eq));
  l.value = l.text.substr(eq + 1);
  if (l.name.empty()) l.kind = TLine::Other;
  return l;
}

std::shared_ptr<TDoc> ParseText(const std::string& data) {
  auto doc = std::make_shared<TDoc>();
  std::size_t start = 0;
  bool first = true;
  while (start < data.size()) {
    auto nl = data.find('\n', start);
    std::string line;
    if (nl == std::string::npos) {
      line = data.substr(start);
      start = data.size();
    } else {
      line = data.substr(start, nl - start);
      start = nl + 1;
    }
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      if (first) doc->crlf = true;
    }
    first = false;
    doc->lines.push_back(ParseLine(std::move(line)));
  }
  std::string section;  // lower-cased name of the section being read, when it is its first occurrence
  bool indexing = false;
  for (std::size_t i = 0; i < doc->lines.size(); ++i) {
    const TLine& l = doc->lines[i];
    if (l.kind == TLine::Section) {
      section = rtl::LowerCase(l.name);
      indexing = doc->sectionIndex.emplace(section, static_cast<int>(i)).second;
    } else if (l.kind == TLine::Key && indexing) {
      doc->keyIndex.emplace(section + "\n" + rtl::LowerCase(l.name),
                            TIndexedKey{static_cast<int>(i), CleanValue(l.value)});
    }
  }
  return doc;
}

std::string CleanValue(std::string_view raw) {
  std::string v = rtl::Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

std::string AbsolutePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return name;
  std::string p = buf;
  std::string n = name;
  while (n.rfind("./", 0) == 0) n.erase(0, 2);
  return p + "/" + n;
}

struct TCacheEntry {
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtim;
  struct timespec ctim;
  std::shared_ptr<const TDoc> doc;
};

std::mutex gCacheLock;
std::map<std::string, TCacheEntry> gCache;

// Within one turn of a running event loop the file is looked at once: its parse is then kept
// under the name as given until the turn ends (a queued call clears it). Settings read for every
// chat line of a burst so cost no system call, and an edit made by hand is seen in the next turn.
// Without a running loop (start-up, tools, tests that pump by hand) every read looks at the file.
// The turn's parses belong to the application's thread alone; any thread ends their validity
// by moving the generation on (a write, a forgotten file, the end of the turn).
struct TTurnEntry {
  uint64_t generation;
  std::shared_ptr<const TDoc> doc;
};
std::unordered_map<std::string, TTurnEntry> gTurn;
const QCoreApplication* gTurnApp = nullptr;
bool gTurnEndQueued = false;
std::atomic<uint64_t> gTurnGeneration{1};

bool InRunningLoop() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  QThread* t = QThread::currentThread();
  return t == app->thread() && t->loopLevel() > 0;
}

void ForgetTurn() { gTurnGeneration.fetch_add(1, std::memory_order_acq_rel); }

std::shared_ptr<const TDoc> FromThisTurn(const std::string& fileName) {
  if (!InRunningLoop() || gTurnApp != QCoreApplication::instance()) return nullptr;
  const auto it = gTurn.find(fileName);
  if (it == gTurn.end() || it->second.generation != gTurnGeneration.load(std::memory_order_acquire)) return nullptr;
  return it->second.doc;
}

// Keeps a parse for the rest of the turn; generation is the one seen before the file was read,
// so a write that came in between makes the entry stale at once.
void KeepForThisTurn(const std::string& fileName, std::shared_ptr<const TDoc> doc, uint64_t generation) {
  if (!InRunningLoop()) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (gTurnApp != app) {  // another application object: what was kept belonged to the old one
    gTurn.clear();
    gTurnApp = app;
    gTurnEndQueued = false;
  }
  gTurn[fileName] = TTurnEntry{generation, std::move(doc)};
  if (gTurnEndQueued) return;
  gTurnEndQueued = true;
  QMetaObject::invokeMethod(
      app,
      [] {
        ForgetTurn();
        gTurn.clear();
        gTurnEndQueued = false;
      },
      Qt::QueuedConnection);
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The change time is compared too: it cannot be set back by tools that keep the modification
// time (cp -p, rsync, tar), and a replaced file whose inode number was reused still differs.
bool SameFile(const TCacheEntry& e, const struct stat& st) {
  return e.dev == st.st_dev && e.ino == st.st_ino && e.size == st.st_size && SameTime(e.mtim, st.st_mtim) &&
         SameTime(e.ctim, st.st_ctim);
}

// Keeps a parse of what is on disk. After a write (endsTurn) a parse kept for this turn is no
// longer what the file holds; after a read it still is.
void Remember(const std::string& key, const struct stat& st, std::shared_ptr<const TDoc> doc, bool endsTurn = true) {
  std::lock_guard<std::mutex> g(gCacheLock);
  if (endsTurn) ForgetTurn();
  gCache[key] = TCacheEntry{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, std::move(doc)};
}

void Forget(const std::string& key, bool endsTurn = true) {
  std::lock_guard<std::mutex> g(gCacheLock);
  if (endsTurn) ForgetTurn();
  gCache.erase(key);
}

std::shared_ptr<const TDoc> Empty() { return std::make_shared<TDoc>(); }

// The file as it is now: a parsed copy while the stat is unchanged, a fresh parse otherwise.
// A missing file, and anything that is not a regular file (a FIFO, a device, a folder), reads
// as empty; *missing tells whether nothing at all was there.
std::shared_ptr<const TDoc> Load(const std::string& fileName, bool* missing = nullptr) {
  const std::string key = AbsolutePath(fileName);
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) {
    if (missing) *missing = errno == ENOENT;
    Forget(key, false);
    return Empty();
  }
  if (!S_ISREG(st.st_mode)) {
    Forget(key, false);
    return Empty();
  }
  {
    std::lock_guard<std::mutex> g(gCacheLock);
    auto it = gCache.find(key);
    if (it != gCache.end() && SameFile(it->second, st)) return it->second.doc;
  }
  // Should the name have become a FIFO since the stat, the open does not wait for a writer.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Forget(key, false);
    return Empty();
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Forget(key, false);
    return Empty();
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto doc = ParseText(data);
  Remember(key, st, doc, false);
  return doc;
}

// The file, or while nothing is there its older copy (when one is named).
std::shared_ptr<const TDoc> LoadOrOlder(const std::string& fileName, const std::string& olderFile) {
  bool missing = false;
  auto doc = Load(fileName, &missing);
  if (missing && !olderFile.empty()) return Load(olderFile);
  return doc;
}

// For readers: the file as it is now, or as it was seen earlier in this turn of the event loop.
// Writers always start from LoadOrOlder, so an edit made by hand is never written over.
std::shared_ptr<const TDoc> LoadForRead(const std::string& fileName, const std::string& olderFile) {
  const std::string turnKey = olderFile.empty() ? fileName : fileName + '\n' + olderFile;
  if (auto doc = FromThisTurn(turnKey)) return doc;
  const uint64_t generation = gTurnGeneration.load(std::memory_order_acquire);
  auto doc = LoadOrOlder(fileName, olderFile);
  KeepForThisTurn(turnKey, doc, generation);
  return doc;
}

// Index of the first header of the section, or -1.
int FindSection(const TDoc& d, const std::string& section) {
  for (std::size_t i = 0; i < d.lines.size(); ++i)
    if (d.lines[i].kind == TLine::Section && rtl::SameText(d.lines[i].name, section)) return static_cast<int>(i);
  return -1;
}

int SectionEnd(const TDoc& d, int header) {
  std::size_t i = static_cast<std::size_t>(header) + 1;
  while (i < d.lines.size() && d.lines[i].kind != TLine::Section) ++i;
  return static_cast<int>(i);
}

int FindKey(const TDoc& d, int header, const std::string& ident) {
  if (header < 0) return -1;
  const int end = SectionEnd(d, header);
  for (int i = header + 1; i < end; ++i)
    if (d.lines[static_cast<std::size_t>(i)].kind == TLine::Key &&
        rtl::SameText(d.lines[static_cast<std::size_t>(i)].name, ident))
      return i;
  return -1;
}

// FindKey(d, FindSection(d, section), ident) through the readers' index of a parsed file.
const TIndexedKey* IndexedKey(const TDoc& d, const std::string& section, const std::string& ident) {
  const auto it = d.keyIndex.find(TKeyRef{section, ident});
  return it == d.keyIndex.end() ? nullptr : &it->second;
}

// Where a write goes: the file itself, or the regular file that a symbolic link names (the
// link stays as it is). Empty when the name leads to anything else, a FIFO, a device, a folder,
// or a link to nothing, which no write replaces.
std::string WriteTarget(const std::string& fileName) {
  struct stat st {};
  if (lstat(fileName.c_str(), &st) != 0) return errno == ENOENT ? fileName : std::string();
  if (S_ISREG(st.st_mode)) return fileName;
  if (!S_ISLNK(st.st_mode)) return {};
  char* r = realpath(fileName.c_str(), nullptr);
  if (!r) return {};
  std::string target = r;
  std::free(r);
  if (lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return target;
}

// Writes the document and makes the text written the file's cached parse: the entry read before
// the write names the replaced file, whose inode number a later new file may get again.
void Store(const std::string& fileName, const TDoc& d) {
  const std::string key = AbsolutePath(fileName);
  const std::string err = "Unable to write to " + fileName;
  const std::string target = WriteTarget(fileName);
  if (target.empty()) throw EIniFileException(err);
  // The rename below needs only the folder to be writable: an existing file that we may not write
  // (read-only, or another user's) is refused here and left as it is.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) throw EIniFileException(err);
  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmpl = dir + "." + base + ".XXXXXX";
  const int fd = mkostemp(tmpl.data(), O_CLOEXEC);  // created with mode 0600
  if (fd < 0) throw EIniFileException(err);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  std::string out;
  const char* eol = d.crlf ? "\r\n" : "\n";
  for (const auto& l : d.lines) {
    out += l.text;
    out += eol;
  }
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  struct stat written {};
  if (ok && fstat(fd, &written) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmpl.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmpl.c_str());
    throw EIniFileException(err);
  }
  // The rename changes the change time; the stat after it is the one readers will see, as long
  // as it still shows the file just written.
  struct stat now {};
  if (::stat(fileName.c_str(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino &&
      now.st_size == written.st_size && SameTime(now.st_mtim, written.st_mtim))
    Remember(key, now, ParseText(out));
  else Forget(key);
}

// A value is one line of the file: line breaks inside it become blanks and a NUL ends it.
std::string OneLine(const std::string& value) {
  std::string v = value.substr(0, value.find('\0'));
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

}  // namespace

void FlushIniCache() {
  std::lock_guard<std::mutex> g(gCacheLock);
  gCache.clear();
  ForgetTurn();
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const {
  const auto d = LoadForRead(FFileName, FOlderFile);
  const TIndexedKey* k = IndexedKey(*d, section, ident);
  return k ? k->value : def;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident, int32_t def) const {
  const std::string s = ReadString(section, ident, "");
  return rtl::StrToIntDef(s, def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) const {
  std::string s = rtl::Trim(ReadString(section, ident, ""));
  if (s.empty()) return def;
  std::string_view v = s;
  if (v[0] == '+') v.remove_prefix(1);
  double r = 0;
  const auto res = std::from_chars(v.data(), v.data() + v.size(), r, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != v.data() + v.size() || !std::isfinite(r)) return def;
  return r;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  TDoc d = *LoadOrOlder(FFileName, FOlderFile);
  const std::string v = OneLine(value);
  const int h = FindSection(d, section);
  if (h < 0) {
    d.lines.push_back(ParseLine("[" + section + "]"));
    d.lines.push_back(ParseLine(ident + "=" + v));
  } else {
    const int k = FindKey(d, h, ident);
    if (k >= 0) {
      auto& l = d.lines[static_cast<std::size_t>(k)];
      l = ParseLine(l.name + "=" + v);
    } else {
      int at = h + 1;
      const int end = SectionEnd(d, h);
      for (int i = h + 1; i < end; ++i)
        if (d.lines[static_cast<std::size_t>(i)].kind == TLine::Key) at = i + 1;
      d.lines.insert(d.lines.begin() + at, ParseLine(ident + "=" + v));
    }
  }
  Store(FFileName, d);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, rtl::IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
  WriteString(section, ident, rtl::FloatToStr(value));
}

bool TIniFile::SectionExists(const std::string& section) const {
  const auto d = LoadForRead(FFileName, FOlderFile);
  return d->sectionIndex.count(rtl::LowerCase(section)) > 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  const auto d = LoadForRead(FFileName, FOlderFile);
  return IndexedKey(*d, section, ident) != nullptr;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  const auto d = LoadForRead(FFileName, FOlderFile);
  std::vector<std::string> r;
  const int h = FindSection(*d, section);
  if (h < 0) return r;
  const int end = SectionEnd(*d, h);
  for (int i = h + 1; i < end; ++i) {
    const auto& l = d->lines[static_cast<std::size_t>(i)];
    if (l.kind == TLine::Key && FindKey(*d, h, l.name) == i) r.push_back(l.name);
  }
  return r;
}

std::vector<std::string> TIniFile::ReadSections() const {
  const auto d = LoadForRead(FFileName, FOlderFile);
  std::vector<std::string> r;
  for (std::size_t i = 0; i < d->lines.size(); ++i)
    if (d->lines[i].kind == TLine::Section && FindSection(*d, d->lines[i].name) == static_cast<int>(i))
      r.push_back(d->lines[i].name);
  return r;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& section) const {
  std::vector<std::string> r;
  for (const auto& k : ReadSection(section)) r.push_back(k + "=" + ReadString(section, k, ""));
  return r;
}

void TIniFile::EraseSection(const std::string& section) {
  TDoc d = *LoadOrOlder(FFileName, FOlderFile);
  const int h = FindSection(d, section);
  if (h < 0) return;
  d.lines.erase(d.lines.begin() + h, d.lines.begin() + SectionEnd(d, h));
  Store(FFileName, d);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  TDoc d = *LoadOrOlder(FFileName, FOlderFile);
  const int k = FindKey(d, FindSection(d, section), ident);
  if (k < 0) return;
  d.lines.erase(d.lines.begin() + k);
  Store(FFileName, d);
}

}  // namespace inifile
