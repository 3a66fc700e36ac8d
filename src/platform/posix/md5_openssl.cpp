// MD5 through OpenSSL's EVP digest interface.
#include <openssl/evp.h>

#include <memory>

#include "platform/md5.h"

namespace lx70 {

// On failure the digest is all zeros, never a partial result.
bool ComputeMd5(const std::uint8_t* data, std::size_t length, Md5Digest* digest) {
  digest->fill(0);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context) return false;
  unsigned int size = 0;
  // Each step runs only if the one before it succeeded, and the written size must fill the digest
  // exactly.
  if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data, length) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest->data(), &size) != 1 || size != digest->size()) {
    digest->fill(0);
    return false;
  }
  return true;
}

}  // namespace lx70
