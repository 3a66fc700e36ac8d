/*
 * Turns a name into a mutex shared across processes and wraps its handle in an object, so the name
 * stays taken for as long as some holder keeps that object.
 */
#include "platform/win32/instance_lock_win.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace lx70 {
namespace {

class MutexHandle final : public InstanceHandle {
 public:
  explicit MutexHandle(HANDLE mutex) : mutex_(mutex) {}
  ~MutexHandle() override { CloseHandle(mutex_); }
  MutexHandle(const MutexHandle&) = delete;
  MutexHandle& operator=(const MutexHandle&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace

std::unique_ptr<InstanceHandle> Win32InstanceLock::Create(std::string_view name, bool* alreadyExisted) {
  const std::wstring n = Widen(name);
  *alreadyExisted = false;
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, n.c_str());
  // The flag is still false here, so only the null result tells failure from a first instance.
  if (mutex == nullptr) return nullptr;
  // Read at once: any later call may change the last error.
  *alreadyExisted = GetLastError() == ERROR_ALREADY_EXISTS;
  return std::make_unique<MutexHandle>(mutex);
}

}  // namespace lx70
