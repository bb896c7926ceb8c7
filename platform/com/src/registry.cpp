// The registry store over one text file.
//
// File form (UTF-8), one key per bracketed line with its values below it:
//
//   LR-REGISTRY 1
//   [CLSID\{5A3D8E94-8486-4A89-9467-3D34F552DA0C}]
//   @="Corvane SQL Lorimer schema class 1.0"
//   [CLSID\{5A3D8E94-8486-4A89-9467-3D34F552DA0C}\InprocServer32]
//   @="/usr/lib/lr/liblr.so"
//   "ThreadingModel"="Apartment"
//
// Every key has its own line, so empty keys survive. In quoted texts a
// backslash escapes: \\ \" \n \r \t and \uXXXX (any other control character
// and a lone surrogate), so any UTF-16 text comes back exactly.
#include "com/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "com/strconv.h"

namespace lr {
namespace {

// Keeps a tree of keys and named values in memory and mirrors it in a text file that several
// processes may share. Read reloads the tree only when the file looks changed, while Modify takes
// a lock file, reloads in any case, applies the change and lets Commit replace the file. The
// public functions split a backslash path into segments and pass a small lambda to one of these
// two, which hold the store's mutex while it runs. Scripts are expanded and checked in full before
// they touch the tree.
constexpr char kHeader[] = "LR-REGISTRY 1";

// Only A to Z are folded, so names that differ in the case of other letters stay distinct.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Orders names without regard to ASCII case, a prefix before the longer name. Being transparent,
// it lets the maps be searched with a string_view without building a string.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      char16_t x = FoldAscii(a[i]), y = FoldAscii(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

// The value with the empty name is the key's default value, written as @ in the file. A name keeps
// the spelling it was first stored with, since later writes in another case find the same entry.
struct Node {
  std::map<std::u16string, std::u16string, NoCaseLess> values;
  std::map<std::u16string, std::unique_ptr<Node>, NoCaseLess> keys;
};

// What the store file looked like when it was last read or written.
struct Stamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const Stamp& o) const {
    if (exists != o.exists) return false;
    // Two absent files are equal; the remaining fields mean nothing then.
    if (!exists) return true;
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

Stamp StampOf(const std::string& path) {
  Stamp s;
  struct stat st {};
  // Any stat failure counts as absent, not just a missing file.
  if (::stat(path.c_str(), &st) == 0) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
  }
  return s;
}

// The mutex guards all the other fields. readError remembers why the last load failed, so an
// unreadable file is not mistaken for an empty store.
struct Store {
  std::mutex mutex;
  bool loaded = false;
  std::string path;
  Stamp stamp;
  HRESULT readError = S_OK;
  Node root;
};

// Never destroyed: registration runs from static destructors of libraries
// while the process exits.
Store& TheStore() {
  static Store* store = new Store;
  return *store;
}

// ---------------------------------------------------------------------------
// Names and paths
// ---------------------------------------------------------------------------
bool ValidKeyName(std::u16string_view name) {
  if (name.empty()) return false;
  for (char16_t c : name)
    if (c < 0x20 || c == u'\\') return false;
  return !HasLoneSurrogate(name);
}

// An empty path gives no segments and means the root. "A\B" gives A and B, while "A\", "\A" and
// "A\\B" fail on their empty segment. After a failure *out may hold the leading segments.
bool SplitPath(std::u16string_view path, std::vector<std::u16string>* out) {
  out->clear();
  if (path.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = path.find(u'\\', start);
    std::u16string_view seg = path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
    if (!ValidKeyName(seg)) return false;
    out->emplace_back(seg);
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

// Follows the segments without creating anything; null means that one is missing, and no segments
// give the root itself.
template <class N>  // Node or const Node
N* Find(N& root, const std::vector<std::u16string>& segs) {
  N* n = &root;
  for (const auto& s : segs) {
    auto it = n->keys.find(s);
    if (it == n->keys.end()) return nullptr;
    n = it->second.get();
  }
  return n;
}

// Nodes are held by unique_ptr, so the returned reference stays valid when siblings are added
// later.
Node& Child(Node& parent, std::u16string_view name) {
  auto it = parent.keys.find(name);
  if (it == parent.keys.end())
    it = parent.keys.emplace(std::u16string(name), std::make_unique<Node>()).first;
  return *it->second;
}

Node& Make(Node& root, const std::vector<std::u16string>& segs) {
  Node* n = &root;
  for (const auto& s : segs) n = &Child(*n, s);
  return *n;
}

// ---------------------------------------------------------------------------
// Text form
// ---------------------------------------------------------------------------
void AppendHex4(std::string& out, char16_t c) {
  static const char digits[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
}

void AppendQuoted(std::string& out, std::u16string_view s) {
  out += '"';
  std::u16string run;
  // Plain characters collect in run and are converted together; they have to be flushed before an
  // escape is written, or the output would be out of order.
  auto flush = [&] {
    if (!run.empty()) {
      out += *Utf16ToUtf8(run);  // holds whole surrogate pairs only
      run.clear();
    }
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    bool high = c >= 0xD800 && c <= 0xDBFF;
    bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      run += c;
      run += s[++i];
      continue;
    }
    if (high || low || c < 0x20 || c == u'"' || c == u'\\') {
      flush();
      switch (c) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default: AppendHex4(out, c); break;
      }
      continue;
    }
    run += c;
  }
  flush();
  out += '"';
}

// Writes each key before its subkeys. One path buffer serves the whole recursion and is cut back
// to mark after each child. Values of the root itself are not written; SetValue refuses the empty
// path, so it cannot put any there.
void Write(std::string& out, const Node& node, std::u16string& path) {
  for (const auto& [name, child] : node.keys) {
    const size_t mark = path.size();
    if (!path.empty()) path += u'\\';
    path += name;
    out += '[';
    out += *Utf16ToUtf8(path);  // key names are checked when they are made
    out += "]\n";
    for (const auto& [vname, data] : child->values) {
      if (vname.empty()) {
        out += '@';
      } else {
        AppendQuoted(out, vname);
      }
      out += '=';
      AppendQuoted(out, data);
      out += '\n';
    }
    Write(out, *child, path);
    path.resize(mark);
  }
}

std::string Serialize(const Node& root) {
  std::string out = kHeader;
  out += '\n';
  std::u16string path;
  Write(out, root, path);
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at line[pos]; pos ends after the closing quote.
bool ParseQuoted(std::string_view line, size_t& pos, std::u16string* out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  out->clear();
  std::string run;
  auto flush = [&] {
    if (run.empty()) return true;
    // The run holds raw UTF-8 bytes and is decoded as a whole, because a single byte may be only
    // part of a character.
    auto u = Utf8ToUtf16(run);
    if (!u) return false;
    *out += *u;
    run.clear();
    return true;
  };
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == '"') return flush();
    if (c != '\\') {
      run += c;
      continue;
    }
    if (pos >= line.size()) return false;
    char e = line[pos++];
    switch (e) {
      case '\\': run += '\\'; break;
      case '"': run += '"'; break;
      case 'n': run += '\n'; break;
      case 'r': run += '\r'; break;
      case 't': run += '\t'; break;
      case 'u': {
        if (pos + 4 > line.size()) return false;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
          int h = HexValue(line[pos++]);
          if (h < 0) return false;
          v = v * 16 + static_cast<unsigned>(h);
        }
        // The text before the escape goes out first to keep the order. The code unit is then added
        // straight to the UTF-16 result, since a lone surrogate could not pass through UTF-8.
        if (!flush()) return false;
        *out += static_cast<char16_t>(v);
        break;
      }
      default: return false;
    }
  }
  return false;  // no closing quote
}

// Strict line parser: anything it does not recognise fails the whole text. A key listed twice is
// merged, and a value listed twice keeps the later data.
bool Parse(const std::string& text, Node* root) {
  size_t pos = 0;
  bool first = true;
  Node* current = nullptr;
  std::vector<std::u16string> segs;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != kHeader) return false;
      first = false;
      continue;
    }
    // Blank lines and lines starting with a semicolon are skipped and not kept, so the next write
    // drops them.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The shortest key line is a one-letter name in brackets. Only the last character has to be
      // the closing bracket, so a name may contain one.
      if (line.size() < 3 || line.back() != ']') return false;
      auto path = Utf8ToUtf16(line.substr(1, line.size() - 2));
      if (!path || !SplitPath(*path, &segs) || segs.empty()) return false;
      current = &Make(*root, segs);
      continue;
    }
    // A value line before the first key line has nowhere to go.
    if (current == nullptr) return false;
    std::u16string name, data;
    size_t p = 0;
    if (line.front() == '@') {
      p = 1;
    } else if (!ParseQuoted(line, p, &name) || name.empty()) {
      return false;
    }
    if (p >= line.size() || line[p] != '=') return false;
    ++p;
    // Nothing may follow the closing quote.
    if (!ParseQuoted(line, p, &data) || p != line.size()) return false;
    current->values[name] = data;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading and writing the file
// ---------------------------------------------------------------------------
bool ReadFile(const std::string& path, std::string* out, bool* missing) {
  *missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    // A missing file is a success with *missing set and *out untouched; other open errors are
    // failures.
    return *missing;
  }
  out->clear();
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the data, so the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  return true;
}

// Brings the store up to date with its file. Called with the lock held.
void Sync(Store& s) {
  std::string path = registry::StorePath();
  // The stamp is taken before the file is read. If the file changes in between, the stored stamp
  // is the older one and the next call sees a difference and reads again.
  Stamp now = StampOf(path);
  if (s.loaded && path == s.path && now == s.stamp) return;
  s.path = path;
  s.stamp = now;
  s.loaded = true;
  // The old tree goes before reading, so a failed load leaves an empty tree and readError set.
  // That failure is remembered until the path or stamp changes or Modify forces a reload.
  s.root = Node{};
  s.readError = S_OK;
  if (path.empty()) {
    s.readError = REGDB_E_READREGDB;
    return;
  }
  std::string text;
  bool missing = false;
  if (!ReadFile(path, &text, &missing)) {
    s.readError = REGDB_E_READREGDB;
    return;
  }
  // No file, or an empty one, is a valid empty store.
  if (missing || text.empty()) return;
  // Parsing into a separate tree keeps a half-read file out of the store.
  Node root;
  if (!Parse(text, &root)) {
    s.readError = REGDB_E_READREGDB;
    return;
  }
  s.root = std::move(root);
}

// Writes the store's tree to its file: a temporary file in the same folder,
// flushed to disk, then renamed over the store. On failure the tree is
// dropped so that the next call reads the file again.
HRESULT Commit(Store& s) {
  const std::string& path = s.path;
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // An error here is not checked, because creating the temporary file then fails and gives the
  // write error.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  // The temporary file sits beside the store because rename replaces a file in one step only
  // within one file system.
  std::string tmpl = path + ".XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  HRESULT hr = REGDB_E_WRITEREGDB;
  if (fd >= 0) {
    struct stat st {};
    // mkostemp creates the file with owner-only access, so an existing store's permission bits are
    // copied over.
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    bool ok = WriteAll(fd, Serialize(s.root)) && ::fsync(fd) == 0;
    // close runs even after a failed write, and its own error counts too, since it can report a
    // late write failure.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(tmpl.c_str(), path.c_str()) == 0) {
      hr = S_OK;
      // Flushing the folder makes the rename itself last through a crash. The new store is already
      // in place, so a failure here does not change the result.
      int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
      }
    } else {
      ::unlink(tmpl.c_str());
    }
  }
  if (SUCCEEDED(hr)) {
    // Recording the new file's stamp spares the next Read a reload of what was just written.
    s.stamp = StampOf(path);
  } else {
    s.loaded = false;
  }
  return hr;
}

// Holds an exclusive lock on "<store>.lock" so that two processes that
// change the store at once (registrations run side by side) do not lose
// each other's changes. Without a lock file the change goes ahead alone.
class FileLock {
 public:
  explicit FileLock(const std::string& store) {
    if (store.empty()) return;
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(store).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // The lock is on a separate file because Commit renames a new file over the store; a lock on
    // the store would stay with the replaced one.
    m_fd = ::open((store + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
      // flock waits for other holders, and a signal may interrupt that wait, so it is tried again.
      while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (m_fd >= 0) ::close(m_fd);  // releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int m_fd = -1;
};

// Runs a change on the up-to-date tree and writes it when `change` asks.
template <class F>
HRESULT Modify(F&& change) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  FileLock fileLock(registry::StorePath());
  // Under the lock the file is read again whatever its stamp says: a file
  // replaced within one clock tick may look unchanged.
  s.loaded = false;
  Sync(s);
  // Stopping here keeps a file that could not be read or parsed from being overwritten with a
  // nearly empty tree.
  if (FAILED(s.readError)) return s.readError;
  bool dirty = false;
  HRESULT hr = change(s.root, dirty);
  if (FAILED(hr) || !dirty) return hr;
  HRESULT hw = Commit(s);
  return FAILED(hw) ? hw : hr;
}

template <class F>
HRESULT Read(F&& reader) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  Sync(s);
  if (FAILED(s.readError)) return s.readError;
  return reader(static_cast<const Node&>(s.root));
}

// ---------------------------------------------------------------------------
// Scripts
// ---------------------------------------------------------------------------
std::u16string Expand(const std::u16string& text, const RegReplacements& repl) {
  if (text.find(u'%') == std::u16string::npos) return text;
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    char16_t c = text[i];
    if (c != u'%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'%') {
      out += u'%';
      i += 2;
      continue;
    }
    size_t close = text.find(u'%', i + 1);
    if (close != std::u16string::npos) {
      std::u16string_view name(text.data() + i + 1, close - i - 1);
      const std::u16string* found = nullptr;
      // The loop does not stop at a match, so the last pair with that name wins.
      for (const auto& [key, value] : repl)
        if (key == name) found = &value;
      if (found != nullptr) {
        out += *found;
        i = close + 1;
        continue;
      }
    }
    // An unknown name keeps its percent sign and scanning resumes right behind it, so its closing
    // sign can open the next name: with only MODULE known, "%X%MODULE%" gives "%X" and then the
    // module path.
    out += u'%';
    ++i;
  }
  return out;
}

RegScriptKey ExpandKey(const RegScriptKey& k, const RegReplacements& repl) {
  RegScriptKey r(k.flag, Expand(k.name, repl));
  if (k.value) r.value = Expand(*k.value, repl);
  for (const auto& v : k.values) r.values.push_back({Expand(v.name, repl), Expand(v.data, repl)});
  for (const auto& sub : k.subkeys) r.subkeys.push_back(ExpandKey(sub, repl));
  return r;
}

// Has to run on the expanded script, since a replacement can bring a backslash or an empty name
// into a key.
bool ValidScript(const std::vector<RegScriptKey>& keys) {
  for (const auto& k : keys)
    if (!ValidKeyName(k.name) || !ValidScript(k.subkeys)) return false;
  return true;
}

void ApplyKey(Node& parent, const RegScriptKey& k) {
  // ForceRemove starts from an empty key; with the other flags the script is merged into what is
  // there.
  if (k.flag == RegFlag::ForceRemove) parent.keys.erase(k.name);
  Node& n = Child(parent, k.name);
  // A script key without a value leaves an existing default value alone.
  if (k.value) n.values[u""] = *k.value;
  for (const auto& v : k.values) n.values[v.name] = v.data;
  for (const auto& sub : k.subkeys) ApplyKey(n, sub);
}

// Undoes ApplyKey as far as the flags allow. ForceRemove drops the key with everything below it,
// NoRemove keeps the key and its values but still handles the subkeys, and otherwise the listed
// values go and the key follows only if nothing else is left in it.
void RemoveKey(Node& parent, const RegScriptKey& k) {
  auto it = parent.keys.find(k.name);
  if (it == parent.keys.end()) return;
  if (k.flag == RegFlag::ForceRemove) {
    parent.keys.erase(it);
    return;
  }
  Node& n = *it->second;
  // Subkeys go first, so that a key emptied by their removal passes the emptiness test below. The
  // recursion changes only this node's own map, so the iterator stays valid.
  for (const auto& sub : k.subkeys) RemoveKey(n, sub);
  if (k.flag == RegFlag::NoRemove) return;
  if (k.value) n.values.erase(std::u16string());
  for (const auto& v : k.values) n.values.erase(v.name);
  if (n.values.empty() && n.keys.empty()) parent.keys.erase(it);
}

}  // namespace

RegScript ExpandRegScript(const RegScript& script, const RegReplacements& replacements) {
  RegScript out;
  out.reserve(script.size());
  for (const auto& k : script) out.push_back(ExpandKey(k, replacements));
  return out;
}

namespace registry {

// LR_REGISTRY is used as it stands. Otherwise the base is XDG_CONFIG_HOME if it is an absolute
// path, or else .config under HOME, so HOME=/home/u gives /home/u/.config/lr/registry. An empty
// result means no store, which Sync turns into a read error. The environment is consulted on each
// call.
std::string StorePath() {
  const char* env = std::getenv("LR_REGISTRY");
  if (env != nullptr && env[0] != '\0') return env;
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    base = std::string(home) + "/.config";
  }
  return base + "/lr/registry";
}

bool KeyExists(std::u16string_view key) {
  std::vector<std::u16string> segs;
  if (!SplitPath(key, &segs)) return false;
  // A malformed path and an unreadable store also give false. The empty path names the root, which
  // exists whenever the store can be read.
  return Read([&](const Node& root) { return Find(root, segs) ? S_OK : S_FALSE; }) == S_OK;
}

HRESULT CreateKey(std::u16string_view key) {
  std::vector<std::u16string> segs;
  if (!SplitPath(key, &segs) || segs.empty()) return E_INVALIDARG;
  return Modify([&](Node& root, bool& dirty) {
    // An existing key leaves dirty unset, so the file is not rewritten.
    if (Find(root, segs) == nullptr) {
      Make(root, segs);
      dirty = true;
    }
    return S_OK;
  });
}

// *data is emptied before the path is checked, so it is empty after any later failure. A missing
// key and a missing value give the same error; an empty name asks for the default value.
HRESULT GetValue(std::u16string_view key, std::u16string_view name, std::u16string* data) {
  if (data == nullptr) return E_POINTER;
  data->clear();
  std::vector<std::u16string> segs;
  if (!SplitPath(key, &segs)) return E_INVALIDARG;
  return Read([&](const Node& root) {
    const Node* n = Find(root, segs);
    if (n == nullptr) return REGDB_E_KEYMISSING;
    auto it = n->values.find(name);
    if (it == n->values.end()) return REGDB_E_KEYMISSING;
    *data = it->second;
    return S_OK;
  });
}

HRESULT SetValue(std::u16string_view key, std::u16string_view name, std::u16string_view data) {
  std::vector<std::u16string> segs;
  if (!SplitPath(key, &segs) || segs.empty()) return E_INVALIDARG;
  return Modify([&](Node& root, bool& dirty) {
    // Missing parent keys are created too. A new key has no values, so it takes the insert branch
    // and is written; the early return below is reached only when nothing changed.
    Node& n = Make(root, segs);
    auto it = n.values.find(name);
    if (it == n.values.end()) {
      n.values.emplace(std::u16string(name), std::u16string(data));
    } else if (it->second != data) {
      it->second.assign(data);
    } else {
      return S_OK;
    }
    dirty = true;
    return S_OK;
  });
}

HRESULT DeleteValue(std::u16string_view key, std::u16string_view name) {
  std::vector<std::u16string> segs;
  if (!SplitPath(key, &segs)) return E_INVALIDARG;
  return Modify([&](Node& root, bool& dirty) {
    Node* n = Find(root, segs);
    if (n == nullptr) return REGDB_E_KEYMISSING;
    auto it = n->values.find(name);
    if (it == n->values.end()) return REGDB_E_KEYMISSING;
    n->values.erase(it);
    dirty = true;
    return S_OK;
  });
}

HRESULT DeleteKey(std::u16string_view key) {
  std::vector<std::u16string> segs;
  if (!SplitPath(key, &segs) || segs.empty()) return E_INVALIDARG;
  return Modify([&](Node& root, bool& dirty) {
    std::u16string last = segs.back();
    // With the last segment removed, segs names the parent; for a single segment that is the root.
    // The parent is needed because its map owns the node.
    segs.pop_back();
    Node* parent = Find(root, segs);
    if (parent == nullptr) return REGDB_E_KEYMISSING;
    auto it = parent->keys.find(last);
    if (it == parent->keys.end()) return REGDB_E_KEYMISSING;
    // Erasing the entry destroys the whole subtree with its values.
    parent->keys.erase(it);
    dirty = true;
    return S_OK;
  });
}

HRESULT EnumKeys(std::u16string_view key, std::vector<std::u16string>* names) {
  if (names == nullptr) return E_POINTER;
  names->clear();
  std::vector<std::u16string> segs;
  if (!SplitPath(key, &segs)) return E_INVALIDARG;
  return Read([&](const Node& root) {
    const Node* n = Find(root, segs);
    if (n == nullptr) return REGDB_E_KEYMISSING;
    // Gives direct subkeys only, by name and not full path, in the map's case-blind order.
    for (const auto& entry : n->keys) names->push_back(entry.first);
    return S_OK;
  });
}

HRESULT EnumValues(std::u16string_view key,
                   std::vector<std::pair<std::u16string, std::u16string>>* values) {
  if (values == nullptr) return E_POINTER;
  values->clear();
  std::vector<std::u16string> segs;
  if (!SplitPath(key, &segs)) return E_INVALIDARG;
  return Read([&](const Node& root) {
    const Node* n = Find(root, segs);
    if (n == nullptr) return REGDB_E_KEYMISSING;
    // The default value, if set, comes first, because its empty name sorts before the others.
    for (const auto& entry : n->values) values->push_back(entry);
    return S_OK;
  });
}

// The whole script is one change with one write of the file, so other processes see all of it or
// none. The file is rewritten even if the script changes nothing.
HRESULT ApplyScript(const RegScript& script, const RegReplacements& replacements) {
  RegScript expanded = ExpandRegScript(script, replacements);
  if (!ValidScript(expanded)) return E_INVALIDARG;
  return Modify([&](Node& root, bool& dirty) {
    for (const auto& k : expanded) ApplyKey(root, k);
    dirty = true;
    return S_OK;
  });
}

HRESULT RemoveScript(const RegScript& script, const RegReplacements& replacements) {
  RegScript expanded = ExpandRegScript(script, replacements);
  if (!ValidScript(expanded)) return E_INVALIDARG;
  return Modify([&](Node& root, bool& dirty) {
    // Keys that are already gone are skipped, so removing a script twice still succeeds.
    for (const auto& k : expanded) RemoveKey(root, k);
    dirty = true;
    return S_OK;
  });
}

}  // namespace registry
}  // namespace lr
