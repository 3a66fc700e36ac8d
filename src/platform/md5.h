// The RFC 1321 MD5 digest, from the platform's crypto provider (OpenSSL's EVP
// interface on posix, the system's provider on Windows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lx70 {

using Md5Digest = std::array<std::uint8_t, 16>;

// false only when the provider failed; *digest is then zeroed.
bool ComputeMd5(const std::uint8_t* data, std::size_t length, Md5Digest* digest);

}  // namespace lx70
