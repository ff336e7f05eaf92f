// SHA-256 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <stdexcept>

#include "tools/join_hashes.h"
#include "tools/sha256.h"

namespace corvane::tools {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // EVP_MD_CTX_free accepts null, so this also holds when the context was never created.
    ~State() { EVP_MD_CTX_free(context); }
};

// When this throws, state_ is already built, so its destructor still frees the context.
Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

// Defined here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
    if (size > 0) EVP_DigestUpdate(state_->context, data, size);
}

std::string Sha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest, &length);
    return HexText(digest, length);
}

}  // namespace corvane::tools
