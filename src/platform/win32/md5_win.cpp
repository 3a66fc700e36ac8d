// MD5 through the system's crypto provider (CNG).
#include <windows.h>
#include <bcrypt.h>

#include "platform/md5.h"

namespace lx70 {

// Whenever this returns false the digest is all zeros, so a partial result never reaches the
// caller.
bool ComputeMd5(const std::uint8_t* data, std::size_t length, Md5Digest* digest) {
  digest->fill(0);
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0) != 0) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // From here each step runs only if the one before succeeded, but the cleanup always runs; hash
  // stays null when creation fails.
  bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  ok = ok && BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(length), 0) == 0;
  ok = ok && BCryptFinishHash(hash, digest->data(), static_cast<ULONG>(digest->size()), 0) == 0;
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) digest->fill(0);
  return ok;
}

}  // namespace lx70
