#include "platform/win32/file_system_win.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/win32/wide_text.h"

namespace lx70 {

FileErrorCause FileErrorFromWin32(std::uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS:
      return FileErrorCause::None;
    case ERROR_FILE_NOT_FOUND:
      return FileErrorCause::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
      return FileErrorCause::BadPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileErrorCause::TooManyOpenFiles;
    case ERROR_WRITE_PROTECT:
      return FileErrorCause::ReadOnlyDisk;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileErrorCause::AccessDenied;
    case ERROR_INVALID_HANDLE:
      return FileErrorCause::InvalidFile;
    case ERROR_CURRENT_DIRECTORY:
      return FileErrorCause::RemoveCurrentDir;
    case ERROR_CANNOT_MAKE:
      return FileErrorCause::DirectoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
      return FileErrorCause::BadSeek;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
      return FileErrorCause::HardIo;
    case ERROR_SHARING_VIOLATION:
      return FileErrorCause::SharingViolation;
    case ERROR_LOCK_VIOLATION:
      return FileErrorCause::LockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileErrorCause::DiskFull;
    case ERROR_HANDLE_EOF:
      return FileErrorCause::EndOfFile;
    default:
      return FileErrorCause::Generic;
  }
}

namespace {

// Callers may pass null when they do not want the cause.
void Set(FileErrorCause* why, FileErrorCause cause) {
  if (why != nullptr) *why = cause;
}

// Call it directly after the failed Win32 call, since a later call may replace the thread's last
// error. It returns false so that a failing method can report and leave in one statement.
bool FailLast(FileErrorCause* why) {
  Set(why, FileErrorFromWin32(GetLastError()));
  return false;
}

// INVALID_HANDLE_VALUE marks a closed file. Copying is deleted because two owners would close the
// same handle twice.
class Win32File final : public File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  bool Read(void* buffer, std::size_t length, std::size_t* got, FileErrorCause* why) override {
    *got = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (*got < length) {
      // ReadFile takes a 32-bit count, so large requests go in pieces of at most 1 GiB: 2.5 GiB
      // needs at least three calls.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - *got, 1u << 30));
      DWORD n = 0;
      // On failure *got still holds the bytes that earlier pieces delivered.
      if (!ReadFile(handle_, bytes + *got, chunk, &n, nullptr)) return FailLast(why);
      // Reaching the end is a success: the result is true and *got is less than length.
      if (n == 0) break;  // end of file
      *got += n;
    }
    return true;
  }

  bool Write(const void* data, std::size_t length, FileErrorCause* why) override {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < length) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
      DWORD n = 0;
      if (!WriteFile(handle_, bytes + done, chunk, &n, nullptr)) return FailLast(why);
      // A write that succeeds but stores nothing would keep this loop running for ever, so it ends
      // as a full disk.
      if (n == 0) {
        Set(why, FileErrorCause::DiskFull);
        return false;
      }
      done += n;
    }
    return true;
  }

  bool Seek(std::uint64_t offset) override {
    LARGE_INTEGER distance;
    // The offset counts from the start of the file. One above the signed 64-bit maximum turns
    // negative, and the system refuses it.
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN) != 0;
  }

  std::uint64_t Length() override {
    LARGE_INTEGER size;
    // Zero stands for an empty file and for a failed query alike.
    if (!GetFileSizeEx(handle_, &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  bool Sync(FileErrorCause* why) override {
    // Windows wants write access on the handle for this, so a file opened with FileAccess::Read
    // gets an error.
    if (!FlushFileBuffers(handle_)) return FailLast(why);
    return true;
  }

  bool Close(FileErrorCause* why) override {
    // Closing again is harmless and counts as success.
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const HANDLE handle = handle_;
    // Cleared before the close, so the destructor does not try the handle again even when
    // CloseHandle fails.
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) return FailLast(why);
    return true;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<File> Win32FileSystem::Open(std::string_view path, FileAccess access, FileShare share,
                                            FileErrorCause* why) {
  const std::wstring p = Widen(path);
  DWORD desired = 0;
  DWORD disposition = 0;
  switch (access) {
    case FileAccess::Read:
      desired = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case FileAccess::Write:
      desired = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case FileAccess::ReadWrite:
      desired = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_EXISTING;
      break;
    case FileAccess::CreateNew:
      desired = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
  }
  DWORD shareMode = 0;
  switch (share) {
    case FileShare::DenyNone:
      shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    case FileShare::DenyWrite:
      shareMode = FILE_SHARE_READ;
      break;
    case FileShare::Exclusive:
      shareMode = 0;
      break;
  }
  // A reparse point (a symbolic link or junction) in the file's place is
  // opened itself, not followed, and then refused below with anything else
  // that is not a plain disk file (a pipe, a device, a folder).
  const HANDLE handle = CreateFileW(p.c_str(), desired, shareMode, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    FailLast(why);
    return nullptr;
  }
  auto file = std::make_unique<Win32File>(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    Set(why, FileErrorCause::AccessDenied);
    return nullptr;
  }
  Set(why, FileErrorCause::None);
  return file;
}

bool Win32FileSystem::Delete(std::string_view path) {
  const std::wstring p = Widen(path);
  return DeleteFileW(p.c_str()) != 0;
}

bool Win32FileSystem::Rename(std::string_view source, std::string_view target) {
  const std::wstring from = Widen(source);
  const std::wstring to = Widen(target);
  // Without the flag an existing target would make the call fail. Copying is not allowed for, so a
  // file cannot move to another volume this way.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// MoveFileEx with MOVEFILE_REPLACE_EXISTING on NTFS journals the rename
// itself; there is no folder handle to flush.
bool Win32FileSystem::SyncFolder(std::string_view) { return true; }

bool Win32FileSystem::FindEntry(std::string_view path) {
  const std::wstring p = Widen(path);
  WIN32_FIND_DATAW data;
  // Matches folders as well as files, and wildcards in the last part are expanded: "C:\data\*.bin"
  // is true when at least one such entry exists.
  const HANDLE find = FindFirstFileW(p.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool Win32FileSystem::CreateFolder(std::string_view path) {
  const std::wstring p = Widen(path);
  // Makes only the last folder of the path, so its parent must exist; false also when the folder
  // is already there.
  return CreateDirectoryW(p.c_str(), nullptr) != 0;
}

std::string Win32FileSystem::CurrentDirectory() {
  // With no buffer the call returns the size including the terminator, and with one the length
  // without it: "C:\tmp" gives 7, then 6.
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return std::string();
  std::wstring buffer(needed, L'\0');
  const DWORD got = GetCurrentDirectoryW(needed, buffer.data());
  // Another thread may switch to a longer directory between the two calls; the result is then a
  // required size, not a length.
  if (got == 0 || got >= needed) return std::string();
  buffer.resize(got);
  return Narrow(buffer);
}

std::string Win32FileSystem::ProgramFilePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return std::string();
    // A result equal to the buffer size means the path was cut off, so the size doubles from 260
    // to 520 and on until the path and its terminator fit.
    if (got < buffer.size()) {
      buffer.resize(got);
      return Narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

}  // namespace lx70
