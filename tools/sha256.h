#pragma once
// SHA-256 of bytes given piece by piece, by the system's own code: OpenSSL's libcrypto on
// Linux (it uses the CPU's SHA instructions), CNG on Windows. One form per OS, chosen by the
// build.
#include <cstddef>
#include <memory>
#include <string>

namespace corvane::tools {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, std::size_t size);
    // The digest in lower-case hex, as sha256sum prints it; ends the hash.
    std::string HexDigest();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace corvane::tools
