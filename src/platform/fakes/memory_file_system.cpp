/*
 * Keeps a Windows-style file system in memory for tests, with sharing rules, failures on demand
 * and logs of what was done. Parse turns a path into a folded key, and that key finds the node in
 * nodes_ and the injected failures in failures_. Open checks both, registers a handle in the
 * file's shared data and returns a MemoryFile that reads and writes that data. Files and file
 * system share one mutex: the public calls take it, while Parse, Find, ParentExists, FailuresOf
 * and AddFolderLocked expect it to be held already.
 */
#include "platform/fakes/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace lx70 {

namespace {

// Folds ASCII letters only, so names that differ in the case of an umlaut stay different.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Makes the map keys: "C:\Temp\A.NVM" and "c:\temp\a.nvm" both become the latter.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// '*' any run, '?' one character, ignoring case; "*.*" matches every name as
// it does for a Windows directory search.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  // Taken literally, "*.*" would demand a dot and miss a name such as "README".
  if (pattern == "*.*") pattern = "*";
  // starP is the place of the last '*' in the pattern and starN the place in the name where the
  // text after it was last tried. Going back to the last star is enough, so no recursion is
  // needed.
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the last star swallows one more character and matching resumes behind it.
      // With "*.nvm" on "a.b.nvm" the first dot fails at 'b', the star grows to "a.b", and the
      // rest fits.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over once the name has ended is a mismatch: "ab?" does not match "ab".
  return p == pattern.size();
}

// A share mode says what other handles may do. Exclusive bars reading, and only DenyNone permits
// writing, so DenyWrite lets others read but not write.
bool AllowsRead(FileShare s) { return s != FileShare::Exclusive; }
bool AllowsWrite(FileShare s) { return s == FileShare::DenyNone; }
bool WantsRead(FileAccess a) { return a == FileAccess::Read || a == FileAccess::ReadWrite; }
// CreateNew and ReadWrite count as writing too; a handle opened with Write or CreateNew cannot
// read.
bool WantsWrite(FileAccess a) { return a != FileAccess::Read; }

}  // namespace

// The content of one file, shared by its node and its open MemoryFile objects. Rename hands the
// same data to a new node. Handle numbers count up and are not reused, so a close removes just its
// own entry.
struct MemoryFileSystem::FileData {
  struct Handle {
    FileAccess access;
    FileShare share;
  };
  std::vector<std::uint8_t> bytes;
  // The open handles. Open tests new requests against them, and Delete and Rename refuse while
  // there are any.
  std::map<int, Handle> handles;
  int nextHandle = 0;
};

// There is no tree: nodes_ is a flat map, and the children of a folder are the nodes whose
// parentKey is its key. Rename refuses folders, so these keys cannot go stale.
struct MemoryFileSystem::Node {
  std::string display;    // full path as first spelled
  std::string parentKey;  // folded full path of the folder holding it
  std::string name;       // last component
  bool folder = false;
  std::shared_ptr<FileData> data;  // files only
};

// Failures belong to a path and not to a node: they can be set before the file exists, and they
// stay after it is deleted or renamed.
struct MemoryFileSystem::Failures {
  std::optional<FileErrorCause> open;
  bool readOnly = false;
  std::optional<FileErrorCause> read;
  std::optional<FileErrorCause> write;
  // The highest end offset a write may reach while write is set, not a running total.
  std::uint64_t writeAllowed = 0;
  bool remove = false;
  bool createFolder = false;
};

// What Parse makes of a path, whether or not anything exists there. With the current directory
// C:\, "a/../B.txt" gives display "C:\B.txt", key "c:\b.txt", parentKey "c:\" and name "B.txt".
struct MemoryFileSystem::Parsed {
  std::string drive;                    // "C:"
  std::vector<std::string> components;  // below the drive root
  std::string display;                  // "C:\A\b"
  std::string key;                      // folded display
  std::string parentKey;                // empty for a root
  std::string name;
  bool root = false;
  bool trailingSeparator = false;
};

// One open handle with its own position. It keeps a reference to the file system and locks its
// mutex even in the destructor, so it must be destroyed before the file system is.
class MemoryFile final : public File {
 public:
  MemoryFile(MemoryFileSystem& owner, std::shared_ptr<MemoryFileSystem::FileData> data, std::string key,
             std::string spelled, FileAccess access, int handle)
      : owner_(owner), data_(std::move(data)), key_(std::move(key)), spelled_(std::move(spelled)),
        access_(access), handle_(handle) {}
  // A handle left registered would make later Delete and Rename calls fail; after an explicit
  // Close this does nothing.
  ~MemoryFile() override { Close(); }

  // Reaching the end is a success with a short count: at position 8 of a 10-byte file, a request
  // for 4 gives 2, the next one 0. The count is zeroed first, so it is 0 after a failure too.
  bool Read(void* buffer, std::size_t length, std::size_t* got, FileErrorCause* why) override {
    std::lock_guard lock(owner_.mutex_);
    *got = 0;
    if (closed_ || !WantsRead(access_)) return Fail(why, FileErrorCause::AccessDenied);
    // Looked up at each call, so a failure set after the file was opened still takes effect.
    if (const auto* f = owner_.FailuresOf(key_); f != nullptr && f->read) return Fail(why, *f->read);
    const std::uint64_t size = data_->bytes.size();
    if (position_ >= size || length == 0) return true;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - position_));
    std::memcpy(buffer, data_->bytes.data() + position_, n);
    position_ += n;
    *got = n;
    return true;
  }

  bool Write(const void* data, std::size_t length, FileErrorCause* why) override {
    std::lock_guard lock(owner_.mutex_);
    if (closed_ || !WantsWrite(access_)) return Fail(why, FileErrorCause::AccessDenied);
    if (length == 0) return true;
    // A write that would pass the limit is refused whole: with 100 bytes allowed, at position 80 a
    // write of 20 succeeds and one of 21 stores nothing.
    if (const auto* f = owner_.FailuresOf(key_);
        f != nullptr && f->write && position_ + length > f->writeAllowed) {
      return Fail(why, *f->write);
    }
    auto& bytes = data_->bytes;
    // Grows but never shrinks the file. After a seek past the end the gap is filled with zeros: 4
    // bytes, a seek to 10 and a write of 2 give 12 bytes.
    if (bytes.size() < position_ + length) bytes.resize(static_cast<std::size_t>(position_ + length));
    std::memcpy(bytes.data() + position_, data, length);
    position_ += length;
    return true;
  }

  // An offset past the end is accepted: a read there returns 0 bytes, and a write extends the
  // file.
  bool Seek(std::uint64_t offset) override {
    std::lock_guard lock(owner_.mutex_);
    if (closed_) return false;
    position_ = offset;
    return true;
  }

  std::uint64_t Length() override {
    std::lock_guard lock(owner_.mutex_);
    return data_->bytes.size();
  }

  // The bytes are already in the shared data, so this only logs the event, with the path as the
  // caller spelled it in Open.
  bool Sync(FileErrorCause* why) override {
    std::lock_guard lock(owner_.mutex_);
    if (closed_) return Fail(why, FileErrorCause::InvalidFile);
    owner_.durabilityEvents_.push_back("sync " + spelled_);
    return true;
  }

  // The early return for a closed file keeps openHandles_ from being counted down twice.
  bool Close(FileErrorCause* = nullptr) override {
    std::lock_guard lock(owner_.mutex_);
    if (closed_) return true;
    closed_ = true;
    data_->handles.erase(handle_);
    --owner_.openHandles_;
    return true;
  }

 private:
  static bool Fail(FileErrorCause* why, FileErrorCause cause) {
    if (why != nullptr) *why = cause;
    return false;
  }

  MemoryFileSystem& owner_;
  std::shared_ptr<MemoryFileSystem::FileData> data_;
  std::string key_;
  std::string spelled_;
  FileAccess access_;
  int handle_;
  std::uint64_t position_ = 0;
  bool closed_ = false;
};

MemoryFileSystem::MemoryFileSystem()
    : currentDirectory_("C:\\"), programFilePath_("C:\\Program Files\\LX70 Updater\\LX70Updater.exe") {}

// Defined here because destroying the maps needs the complete Node and Failures types.
MemoryFileSystem::~MemoryFileSystem() = default;

// Works on the text alone, apart from the current directory: it picks the drive, makes the rest
// absolute, resolves the components and rebuilds the display form and the keys from them.
MemoryFileSystem::Parsed MemoryFileSystem::Parse(std::string_view path) const {
  std::string s(path);
  std::replace(s.begin(), s.end(), '/', '\\');
  Parsed p;
  // The split below drops empty parts, so "C:\A\" and "C:\A" get the same key. This flag is what
  // lets Open, Delete and FindEntry turn the first form down.
  p.trailingSeparator = !s.empty() && s.back() == '\\';

  auto isDrive = [](const std::string& t) {
    return t.size() >= 2 && t[1] == ':' && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'));
  };
  std::string cwd = currentDirectory_;
  std::replace(cwd.begin(), cwd.end(), '/', '\\');
  // A current directory without a drive letter is not used at all; relative paths then start at
  // C:\.
  const std::string cwdDrive = isDrive(cwd) ? cwd.substr(0, 2) : std::string("C:");
  const std::string cwdRest = isDrive(cwd) ? cwd.substr(2) : std::string("\\");

  std::string rest;
  if (isDrive(s)) {
    p.drive = s.substr(0, 2);
    rest = s.substr(2);
    // With the current directory C:\Work, "C:a.nvm" becomes C:\Work\a.nvm, and "D:a.nvm" becomes
    // D:\a.nvm.
    if (rest.empty() || rest[0] != '\\') {
      // "X:name" is relative to the current directory when X is its drive.
      rest = (Fold(p.drive) == Fold(cwdDrive) ? cwdRest : std::string()) + "\\" + rest;
    }
  } else if (!s.empty() && s[0] == '\\') {
    p.drive = cwdDrive;
    rest = s;
  } else {
    p.drive = cwdDrive;
    rest = cwdRest + "\\" + s;
  }
  p.drive[0] = static_cast<char>(p.drive[0] >= 'a' ? p.drive[0] - 'a' + 'A' : p.drive[0]);

  std::size_t start = 0;
  // Empty parts and "." are dropped, so doubled separators do no harm. The last part ends at
  // rest.size(), which moves start past it and ends the loop.
  while (start <= rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (part == "..") {
      // At the root ".." has nothing to remove, so "C:\..\a" is C:\a.
      if (!p.components.empty()) p.components.pop_back();
    } else if (!part.empty() && part != ".") {
      p.components.push_back(std::move(part));
    }
    start = end + 1;
  }

  p.root = p.components.empty();
  // The drive root already ends in a separator, so the loops add one only from the second
  // component on.
  std::string parent = p.drive + "\\";
  for (std::size_t i = 0; i + 1 < p.components.size(); ++i) {
    if (i != 0) parent += "\\";
    parent += p.components[i];
  }
  p.display = p.drive + "\\";
  for (std::size_t i = 0; i < p.components.size(); ++i) {
    if (i != 0) p.display += "\\";
    p.display += p.components[i];
  }
  p.key = Fold(p.display);
  if (!p.root) {
    p.parentKey = Fold(parent);
    p.name = p.components.back();
  }
  return p;
}

// Null when nothing is there. The pointer stays valid until that node is erased, as inserting into
// a std::map moves no elements.
MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& key) {
  auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

const MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& key) const {
  auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Drive roots have no node, so a path with one component has a parent on whichever drive it names.
bool MemoryFileSystem::ParentExists(const Parsed& p) const {
  if (p.root) return false;
  if (p.components.size() == 1) return true;  // the drive root
  const Node* parent = Find(p.parentKey);
  return parent != nullptr && parent->folder;
}

const MemoryFileSystem::Failures* MemoryFileSystem::FailuresOf(const std::string& key) const {
  auto it = failures_.find(key);
  return it == failures_.end() ? nullptr : &it->second;
}

// Adds the missing levels from the top down: for "C:\A\B" first c:\a, then c:\a\b. As test set-up
// it is not logged in createdFolders_.
void MemoryFileSystem::AddFolderLocked(const Parsed& p) {
  std::string display = p.drive + "\\";
  std::string parentKey = Fold(display);
  for (std::size_t i = 0; i < p.components.size(); ++i) {
    if (i != 0) display += "\\";
    display += p.components[i];
    const std::string key = Fold(display);
    Node* existing = Find(key);
    if (existing == nullptr) {
      Node node;
      node.display = display;
      node.parentKey = parentKey;
      node.name = p.components[i];
      node.folder = true;
      nodes_.emplace(key, std::move(node));
    } else if (!existing->folder) {
      return;  // a file is in the way; the caller's set-up is wrong
    }
    parentKey = key;
  }
}

void MemoryFileSystem::AddFolder(std::string_view path) {
  std::lock_guard lock(mutex_);
  AddFolderLocked(Parse(path));
}

// Set-up for tests: it skips injected failures, sharing checks and logs, and creates missing
// folders. An existing file gets the new bytes in place, so handles already open on it see them.
void MemoryFileSystem::AddFile(std::string_view path, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  const Parsed p = Parse(path);
  if (p.root) return;
  // Only the components are cut, because AddFolderLocked reads nothing but drive and components;
  // the other fields still describe the file.
  Parsed parent = p;
  parent.components.pop_back();
  AddFolderLocked(parent);
  if (Node* existing = Find(p.key); existing != nullptr) {
    if (!existing->folder) existing->data->bytes = std::move(bytes);
    return;
  }
  Node node;
  node.display = p.display;
  node.parentKey = p.parentKey;
  node.name = p.name;
  node.data = std::make_shared<FileData>();
  node.data->bytes = std::move(bytes);
  nodes_.emplace(p.key, std::move(node));
}

void MemoryFileSystem::AddFile(std::string_view path, std::string_view text) {
  AddFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void MemoryFileSystem::SetCurrentDirectory(std::string path) {
  std::lock_guard lock(mutex_);
  currentDirectory_ = std::move(path);
}

void MemoryFileSystem::SetProgramFilePath(std::string path) {
  std::lock_guard lock(mutex_);
  programFilePath_ = std::move(path);
}

bool MemoryFileSystem::FileExists(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const Node* node = Find(Parse(path).key);
  return node != nullptr && !node->folder;
}

bool MemoryFileSystem::FolderExists(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const Parsed p = Parse(path);
  if (p.root) return true;
  const Node* node = Find(p.key);
  return node != nullptr && node->folder;
}

std::optional<std::vector<std::uint8_t>> MemoryFileSystem::Contents(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const Node* node = Find(Parse(path).key);
  if (node == nullptr || node->folder) return std::nullopt;
  return node->data->bytes;
}

// Empty for a missing path as well as for an empty file; Contents tells the two apart. It also
// does the locking.
std::string MemoryFileSystem::Text(std::string_view path) const {
  auto bytes = Contents(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Direct children only, files and folders alike.
std::vector<std::string> MemoryFileSystem::List(std::string_view folder) const {
  std::lock_guard lock(mutex_);
  const std::string key = Parse(folder).key;
  std::vector<std::string> out;
  for (const auto& [k, node] : nodes_) {  // map order: sorted by folded key
    if (node.parentKey == key) out.push_back(node.display);
  }
  return out;
}

// Gives the spelling the entry was stored with, or the caller's path made absolute when there is
// no such entry.
std::string MemoryFileSystem::Resolve(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const Parsed p = Parse(path);
  const Node* node = Find(p.key);
  return node != nullptr ? node->display : p.display;
}

int MemoryFileSystem::OpenHandles() const {
  std::lock_guard lock(mutex_);
  return openHandles_;
}

int MemoryFileSystem::PeakOpenHandles() const {
  std::lock_guard lock(mutex_);
  return peakOpenHandles_;
}

std::vector<MemoryFileSystem::OpenRecord> MemoryFileSystem::Opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

std::vector<std::string> MemoryFileSystem::Deleted() const {
  std::lock_guard lock(mutex_);
  return deleted_;
}

std::vector<std::string> MemoryFileSystem::CreatedFolders() const {
  std::lock_guard lock(mutex_);
  return createdFolders_;
}

// File syncs, folder syncs and renames share this one list, so a test can check their order.
std::vector<std::string> MemoryFileSystem::DurabilityEvents() const {
  std::lock_guard lock(mutex_);
  return durabilityEvents_;
}

// Finding the node is the only check, and a drive root needs none.
bool MemoryFileSystem::SyncFolder(std::string_view folder) {
  std::lock_guard lock(mutex_);
  const Parsed p = Parse(folder);
  if (!p.root && Find(p.key) == nullptr) return false;
  durabilityEvents_.push_back("sync folder " + std::string(folder));
  return true;
}

void MemoryFileSystem::FailOpen(std::string_view path, FileErrorCause cause) {
  std::lock_guard lock(mutex_);
  // operator[] adds the entry when it is missing, so several kinds of failure can be combined on
  // one path.
  failures_[Parse(path).key].open = cause;
}

// Stops opening for writing, creating, deleting and renaming onto this path; reading still works.
void MemoryFileSystem::SetReadOnly(std::string_view path) {
  std::lock_guard lock(mutex_);
  failures_[Parse(path).key].readOnly = true;
}

void MemoryFileSystem::FailRead(std::string_view path, FileErrorCause cause) {
  std::lock_guard lock(mutex_);
  failures_[Parse(path).key].read = cause;
}

// With allowedBytes 0 the first write that is not empty fails.
void MemoryFileSystem::FailWrite(std::string_view path, std::uint64_t allowedBytes, FileErrorCause cause) {
  std::lock_guard lock(mutex_);
  Failures& f = failures_[Parse(path).key];
  f.write = cause;
  f.writeAllowed = allowedBytes;
}

void MemoryFileSystem::FailDelete(std::string_view path) {
  std::lock_guard lock(mutex_);
  failures_[Parse(path).key].remove = true;
}

void MemoryFileSystem::FailCreateFolder(std::string_view path) {
  std::lock_guard lock(mutex_);
  failures_[Parse(path).key].createFolder = true;
}

// Read-only marks live in the same table and go too.
void MemoryFileSystem::ClearFailures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

// The order of the checks decides which cause is reported: an injected failure comes before a bad
// path, and a missing file or folder before a sharing conflict.
std::unique_ptr<File> MemoryFileSystem::Open(std::string_view path, FileAccess access, FileShare share,
                                             FileErrorCause* why) {
  std::lock_guard lock(mutex_);
  // Logged before the checks, so refused attempts appear too, with opened still false.
  opens_.push_back({std::string(path), access, share, false});
  auto fail = [why](FileErrorCause cause) {
    if (why != nullptr) *why = cause;
    return std::unique_ptr<File>();
  };

  const Parsed p = Parse(path);
  const Failures* injected = FailuresOf(p.key);
  if (injected != nullptr && injected->open) return fail(*injected->open);
  if (p.root || p.trailingSeparator || HasWildcard(p.name)) return fail(FileErrorCause::BadPath);

  Node* node = Find(p.key);
  if (node != nullptr && node->folder) return fail(FileErrorCause::AccessDenied);
  if (node != nullptr && access == FileAccess::CreateNew) return fail(FileErrorCause::AccessDenied);
  if (node == nullptr) {
    if (!ParentExists(p)) return fail(FileErrorCause::BadPath);
    // Only Write and CreateNew create a file; Read and ReadWrite need an existing one.
    if (access != FileAccess::Write && access != FileAccess::CreateNew) return fail(FileErrorCause::FileNotFound);
  }
  if (injected != nullptr && injected->readOnly && WantsWrite(access)) return fail(FileErrorCause::AccessDenied);

  if (node != nullptr) {
    for (const auto& [id, h] : node->data->handles) {
      // Sharing is checked both ways: the new access against what each open handle permits, and
      // each handle's access against what the new one permits. Two readers with DenyWrite coexist,
      // but a writer already open blocks a reader that asks for DenyWrite.
      const bool conflict = (WantsRead(access) && !AllowsRead(h.share)) ||
                            (WantsWrite(access) && !AllowsWrite(h.share)) ||
                            (WantsRead(h.access) && !AllowsRead(share)) ||
                            (WantsWrite(h.access) && !AllowsWrite(share));
      if (conflict) return fail(FileErrorCause::SharingViolation);
    }
    // Emptied only after all checks have passed, so a refused open leaves the content alone.
    if (access == FileAccess::Write) node->data->bytes.clear();
  } else {
    Node fresh;
    fresh.display = p.display;
    fresh.parentKey = p.parentKey;
    fresh.name = p.name;
    fresh.data = std::make_shared<FileData>();
    node = &nodes_.emplace(p.key, std::move(fresh)).first->second;
  }

  const int handle = node->data->nextHandle++;
  node->data->handles[handle] = {access, share};
  ++openHandles_;
  peakOpenHandles_ = std::max(peakOpenHandles_, openHandles_);
  // The mutex has been held since the record was added, so the last one is still this call's.
  opens_.back().opened = true;
  return std::make_unique<MemoryFile>(*this, node->data, p.key, std::string(path), access, handle);
}

bool MemoryFileSystem::Delete(std::string_view path) {
  std::lock_guard lock(mutex_);
  const Parsed p = Parse(path);
  const Failures* injected = FailuresOf(p.key);
  if (injected != nullptr && (injected->remove || injected->readOnly)) return false;
  auto it = nodes_.find(p.key);
  if (it == nodes_.end() || it->second.folder || p.trailingSeparator) return false;
  if (!it->second.data->handles.empty()) return false;  // in use
  nodes_.erase(it);
  deleted_.emplace_back(path);
  return true;
}

// Moves a file and replaces a file already at the target, provided neither is open.
bool MemoryFileSystem::Rename(std::string_view source, std::string_view target) {
  std::lock_guard lock(mutex_);
  const Parsed from = Parse(source);
  const Parsed to = Parse(target);
  Node* src = Find(from.key);
  if (src == nullptr || src->folder || !src->data->handles.empty()) return false;
  if (from.key == to.key) return true;
  if (!ParentExists(to) || HasWildcard(to.name)) return false;
  if (const Failures* f = FailuresOf(to.key); f != nullptr && f->readOnly) return false;
  if (const Node* dst = Find(to.key); dst != nullptr && (dst->folder || !dst->data->handles.empty())) {
    return false;
  }
  // Built before the erase, which destroys the node src points to; the shared data survives
  // through the copied pointer.
  Node moved;
  moved.display = to.display;
  moved.parentKey = to.parentKey;
  moved.name = to.name;
  moved.data = src->data;
  nodes_.erase(from.key);
  // Overwrites an existing target node; a plain emplace would leave the old file there.
  nodes_.insert_or_assign(to.key, std::move(moved));
  durabilityEvents_.push_back("rename " + std::string(source) + " -> " + std::string(target));
  return true;
}

// Wildcards count only in the last component, and a folder satisfies the search as well as a file.
bool MemoryFileSystem::FindEntry(std::string_view path) {
  std::lock_guard lock(mutex_);
  const Parsed p = Parse(path);
  if (p.root || p.trailingSeparator) return false;
  if (!HasWildcard(p.name)) return Find(p.key) != nullptr;
  for (const auto& [key, node] : nodes_) {
    if (node.parentKey == p.parentKey && GlobMatch(p.name, node.name)) return true;
  }
  return false;
}

// Creates a single level: the parent must exist, and an existing file or folder of that name makes
// it fail.
bool MemoryFileSystem::CreateFolder(std::string_view path) {
  std::lock_guard lock(mutex_);
  const Parsed p = Parse(path);
  if (const Failures* f = FailuresOf(p.key); f != nullptr && f->createFolder) return false;
  if (p.root || HasWildcard(p.name) || Find(p.key) != nullptr || !ParentExists(p)) return false;
  Node node;
  node.display = p.display;
  node.parentKey = p.parentKey;
  node.name = p.name;
  node.folder = true;
  nodes_.emplace(p.key, std::move(node));
  createdFolders_.emplace_back(path);
  return true;
}

// Returns the text as it was set; Parse normalises its own copy.
std::string MemoryFileSystem::CurrentDirectory() {
  std::lock_guard lock(mutex_);
  return currentDirectory_;
}

std::string MemoryFileSystem::ProgramFilePath() {
  std::lock_guard lock(mutex_);
  return programFilePath_;
}

}  // namespace lx70
