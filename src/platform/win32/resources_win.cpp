// Resources through FindResource/LoadResource. Nothing here needs freeing:
// LoadResource on a module's own resources returns mapped image memory.
#include <windows.h>

#include <string>

#include "platform/win32/resources_win.h"
#include "platform/win32/wide_text.h"

namespace lx70 {

std::optional<std::span<const std::uint8_t>> Win32Resources::Find(std::string_view type, int id) {
  HMODULE module = static_cast<HMODULE>(module_);
  const std::wstring typeName = Widen(type);  // FindResourceW wants a zero-terminated name
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), typeName.c_str());
  if (info == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, info);
  if (loaded == nullptr) return std::nullopt;
  const DWORD size = SizeofResource(module, info);
  const void* data = LockResource(loaded);
  if (data == nullptr || size == 0) return std::span<const std::uint8_t>();
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
}

bool Win32Resources::HasBitmap(int id) {
  HINSTANCE instance = static_cast<HINSTANCE>(module_ != nullptr ? module_ : GetModuleHandleW(nullptr));
  HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(id));
  if (bitmap != nullptr) {
    DeleteObject(bitmap);
    return true;
  }
  // The form's pictures include its icons (arrow, STOP).
  return FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */) != nullptr;
}

}  // namespace lx70
