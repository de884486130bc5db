/*
 * Decrypts, authenticates and unpacks one WinZip AES entry in a single streaming pass. The
 * password and the entry's salt are stretched into an AES key, an HMAC key and a two-byte check
 * value, which rejects most wrong passwords before any data is read. Each chunk then goes through
 * the HMAC while still encrypted, is decrypted in place, and is either copied or inflated into the
 * caller's buffer for the sink. The stored bytes are pulled strictly in order: salt and verifier,
 * data, authentication code. Size, CRC and authentication are settled only after the last chunk,
 * so the sink has already received content when they fail.
 */
#include "platform/libzip/winzip_aes.h"

// SHA1_Transform is deprecated in OpenSSL 3 but still the one call that runs a single SHA-1
// block without provider overhead; PBKDF2 below needs exactly that.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/zip_archive.h"

namespace platform {

namespace {

constexpr std::size_t verifierBytes = 2;
constexpr std::size_t codeBytes = 10;
constexpr std::size_t blockBytes = 16;
constexpr std::size_t chunkBytes = 64 * 1024;  // whole AES blocks, so only the last is cut
// Fixed by the WinZip AES format; another count derives different keys, so the verifier would no
// longer match.
constexpr int pbkdf2Rounds = 1000;

// The same wording libzip gives for these faults elsewhere in the reader.
[[noreturn]] void fail(int libzipCode) {
  zip_error_t error;
  zip_error_init_with_code(&error, libzipCode);
  // Copied into a string first, because the text may belong to the error object that the next line
  // releases.
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  throw eng::ZipError(message);
}

[[noreturn]] void failCrypto(const char* what) {
  throw eng::ZipError(std::string("AES entry: ") + what + " failed");
}

// Makes a C free function into a stateless unique_ptr deleter, so the OpenSSL contexts below are
// released even when a constructor throws.
template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* p) const { Free(p); }
};

const unsigned char* bytesOf(std::span<const std::byte> s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// HMAC-SHA1 with both pad states absorbed once, so a PBKDF2 round is two SHA-1 blocks.
// OpenSSL's PKCS5_PBKDF2_HMAC copies provider contexts each round, several times slower,
// and with 1000 rounds per entry that decided how fast an archive unpacked.
class PadStates {
 public:
  explicit PadStates(std::string_view password) {
    std::array<unsigned char, SHA_CBLOCK> key{};
    // HMAC's key rule: a password over 64 bytes is replaced by its 20-byte SHA-1, a shorter one is
    // used as it is, and the rest of the block stays zero.
    if (password.size() > key.size())
      SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key.data());
    else
      std::memcpy(key.data(), password.data(), password.size());
    absorb(inner_, key, 0x36);
    absorb(outer_, key, 0x5c);
    OPENSSL_cleanse(key.data(), key.size());
  }
  ~PadStates() {
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
  }
  PadStates(const PadStates&) = delete;
  PadStates& operator=(const PadStates&) = delete;

  const SHA_CTX& inner() const { return inner_; }
  const SHA_CTX& outer() const { return outer_; }

 private:
  // The pad block is exactly 64 bytes, so SHA-1 processes it at once and keeps nothing buffered.
  // That is what lets pbkdf2Block copy the state and continue with a bare SHA1_Transform.
  static void absorb(SHA_CTX& state, const std::array<unsigned char, SHA_CBLOCK>& key, int pad) {
    std::array<unsigned char, SHA_CBLOCK> block;
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = key[i] ^ static_cast<unsigned char>(pad);
    SHA1_Init(&state);
    SHA1_Update(&state, block.data(), block.size());
    OPENSSL_cleanse(block.data(), block.size());
  }

  SHA_CTX inner_, outer_;
};

// SHA1_Transform only updates the five state words; this writes them out most significant byte
// first, as SHA1_Final would, so the digest can serve as the next message.
void writeDigest(const SHA_CTX& state, unsigned char* out) {
  const SHA_LONG words[] = {state.h0, state.h1, state.h2, state.h3, state.h4};
  for (int w = 0; w < 5; ++w)
    for (int b = 0; b < 4; ++b) out[4 * w + b] = static_cast<unsigned char>(words[w] >> (24 - 8 * b));
}

// One PBKDF2-HMAC-SHA1 output block (RFC 8018): T = U1 ^ U2 ^ ... ^ U_rounds.
void pbkdf2Block(const PadStates& pads, std::span<const std::byte> salt, std::uint32_t number,
                 unsigned char* out) {
  // Rounds after the first hash one 20-byte digest after a pad block: a single final block
  // whose padding and length (84 bytes) stay the same.
  std::array<unsigned char, SHA_CBLOCK> block{};
  // Padding for a 20-byte message after a 64-byte pad: 0x80 follows the digest, and the last two
  // bytes hold the length in bits, 84 * 8 = 672 = 0x02A0, so 0x02 and 0xA0. The digest writes
  // below touch only bytes 0 to 19, so this tail survives every round.
  block[SHA_DIGEST_LENGTH] = 0x80;
  block[SHA_CBLOCK - 2] = (SHA_CBLOCK + SHA_DIGEST_LENGTH) * 8 >> 8;
  block[SHA_CBLOCK - 1] = static_cast<unsigned char>((SHA_CBLOCK + SHA_DIGEST_LENGTH) * 8);
  // The block number follows the salt in big-endian order: block 2 adds 00 00 00 02.
  const unsigned char be[] = {static_cast<unsigned char>(number >> 24),
                              static_cast<unsigned char>(number >> 16),
                              static_cast<unsigned char>(number >> 8),
                              static_cast<unsigned char>(number)};
  // U1 takes the ordinary update and final calls because its message, salt plus number, is not the
  // 20-byte digest the prepared padding describes.
  SHA_CTX state = pads.inner();
  SHA1_Update(&state, salt.data(), salt.size());
  SHA1_Update(&state, be, sizeof be);
  SHA1_Final(block.data(), &state);
  state = pads.outer();
  SHA1_Update(&state, block.data(), SHA_DIGEST_LENGTH);
  SHA1_Final(block.data(), &state);
  std::memcpy(out, block.data(), SHA_DIGEST_LENGTH);
  // Starts at 1 because U1 is already in `out`. Each round replaces the digest in `block` with the
  // HMAC of the previous one and folds it into `out`.
  for (int round = 1; round < pbkdf2Rounds; ++round) {
    state = pads.inner();
    SHA1_Transform(&state, block.data());
    writeDigest(state, block.data());
    state = pads.outer();
    SHA1_Transform(&state, block.data());
    writeDigest(state, block.data());
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) out[i] ^= block[i];
  }
  OPENSSL_cleanse(&state, sizeof state);
  OPENSSL_cleanse(block.data(), block.size());
}

// PBKDF2 output: AES key, HMAC key, password verifier. Wiped as soon as it goes.
class Keys {
 public:
  Keys(std::string_view password, std::span<const std::byte> salt, int keyBytes)
      : keyBytes_(keyBytes) {
    PadStates pads(password);
    const std::size_t needed = 2 * static_cast<std::size_t>(keyBytes) + verifierBytes;
    std::array<unsigned char, SHA_DIGEST_LENGTH> block;
    // The last block is cut to fit. AES-256 needs 2 * 32 + 2 = 66 bytes, taken as 20 + 20 + 20 +
    // 6; AES-128 needs 34, taken as 20 + 14.
    for (std::size_t at = 0, number = 1; at < needed; at += block.size(), ++number) {
      pbkdf2Block(pads, salt, static_cast<std::uint32_t>(number), block.data());
      std::memcpy(bytes_.data() + at, block.data(), std::min(block.size(), needed - at));
    }
    OPENSSL_cleanse(block.data(), block.size());
  }
  ~Keys() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;

  const unsigned char* aesKey() const { return bytes_.data(); }
  const unsigned char* macKey() const { return bytes_.data() + keyBytes_; }
  const unsigned char* verifier() const { return bytes_.data() + 2 * keyBytes_; }

 private:
  int keyBytes_;
  // Sized for the largest key, so keyBytes must have passed validKeySize before a Keys is built.
  std::array<unsigned char, 2 * 32 + verifierBytes> bytes_{};
};

// WinZip's CTR: the counter is little-endian, which OpenSSL's CTR mode is not, so whole
// batches of counter blocks go through ECB in one call and the result is XORed in.
class CtrCipher {
 public:
  CtrCipher(const unsigned char* key, int keyBytes, std::size_t maxChunk)
      : ctx_(EVP_CIPHER_CTX_new()), counters_(roundUp(maxChunk)), stream_(counters_.size()) {
    const EVP_CIPHER* cipher = keyBytes == 16   ? EVP_aes_128_ecb()
                               : keyBytes == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
    if (!ctx_ || !EVP_EncryptInit_ex(ctx_.get(), cipher, nullptr, key, nullptr) ||
        !EVP_CIPHER_CTX_set_padding(ctx_.get(), 0))
      failCrypto("cipher setup");
  }
  ~CtrCipher() { OPENSSL_cleanse(stream_.data(), stream_.size()); }
  CtrCipher(const CtrCipher&) = delete;
  CtrCipher& operator=(const CtrCipher&) = delete;

  // Every call but the last covers whole blocks; no call exceeds maxChunk.
  void apply(std::span<std::byte> data) {
    // A short last part still needs a full counter block: 5 bytes round up to 16, and the 11 spare
    // keystream bytes are dropped. The counter has moved on by then, so a further call would be
    // out of step with the data.
    const std::size_t length = roundUp(data.size());
    for (std::size_t at = 0; at < length; at += blockBytes) writeCounter(&counters_[at]);
    int produced = 0;
    if (!EVP_EncryptUpdate(ctx_.get(), stream_.data(), &produced, counters_.data(),
                           static_cast<int>(length)))
      failCrypto("decryption");
    xorInto(data);
  }

 private:
  static std::size_t roundUp(std::size_t n) { return (n + blockBytes - 1) / blockBytes * blockBytes; }

  void writeCounter(unsigned char* block) {
    // The counter is 128 bits in two halves; when the low half wraps to 0 the carry goes into the
    // high one. Block 1 is written as 01 00 00 ..., block 256 as 00 01 00 ....
    if (++low_ == 0) ++high_;  // the first block's counter is 1
    for (int i = 0; i < 8; ++i) {
      block[i] = static_cast<unsigned char>(low_ >> (8 * i));
      block[8 + i] = static_cast<unsigned char>(high_ >> (8 * i));
    }
  }

  void xorInto(std::span<std::byte> data) const {
    std::size_t i = 0;
    // Eight bytes at a time for speed; memcpy avoids unaligned access, and byte order doesn't
    // matter to XOR. The loop after it takes the up to 7 bytes left.
    for (; i + 8 <= data.size(); i += 8) {
      std::uint64_t word, key;
      std::memcpy(&word, data.data() + i, 8);
      std::memcpy(&key, stream_.data() + i, 8);
      word ^= key;
      std::memcpy(data.data() + i, &word, 8);
    }
    for (; i < data.size(); ++i) data[i] ^= static_cast<std::byte>(stream_[i]);
  }

  std::unique_ptr<EVP_CIPHER_CTX, Freer<EVP_CIPHER_CTX_free>> ctx_;
  // Must stay declared before stream_, whose initializer reads its size.
  std::vector<unsigned char> counters_;
  std::vector<unsigned char> stream_;
  std::uint64_t low_ = 0, high_ = 0;
};

// HMAC-SHA1 over the stored (encrypted) data.
class Authenticator {
 public:
  Authenticator(const unsigned char* key, int keyBytes)
      : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)),
        ctx_(mac_ ? EVP_MAC_CTX_new(mac_.get()) : nullptr) {
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (!ctx_ || !EVP_MAC_init(ctx_.get(), key, static_cast<std::size_t>(keyBytes), params))
      failCrypto("HMAC setup");
  }

  void update(std::span<const std::byte> data) {
    if (!EVP_MAC_update(ctx_.get(), bytesOf(data), data.size())) failCrypto("HMAC");
  }

  // Finishes the HMAC, so it is called once, after the last update. Only the leading code.size()
  // bytes are compared, 10 of the 20 SHA-1 gives, in constant time.
  bool matches(std::span<const std::byte> code) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    std::size_t length = 0;
    if (!EVP_MAC_final(ctx_.get(), digest.data(), &length, digest.size())) failCrypto("HMAC");
    return length >= code.size() && CRYPTO_memcmp(digest.data(), code.data(), code.size()) == 0;
  }

 private:
  // Declared before ctx_, which is created from it.
  std::unique_ptr<EVP_MAC, Freer<EVP_MAC_free>> mac_;
  std::unique_ptr<EVP_MAC_CTX, Freer<EVP_MAC_CTX_free>> ctx_;
};

// Hands content to the sink through the caller's buffer, counting it for the size and CRC
// checks. AE-2 entries may carry no CRC; the size check still catches a stored/deflated
// mix-up in the header, which the authentication code does not cover.
class Output {
 public:
  Output(std::span<std::byte> buffer, const Sink& sink, const AesEntry& entry)
      : buffer_(buffer.first(std::min<std::size_t>(buffer.size(), UINT_MAX))),
        sink_(sink),
        entry_(entry) {}

  std::span<std::byte> space() const { return buffer_; }

  void emit(std::size_t n) {
    // written_ never exceeds the stated size, so the subtraction can't wrap. With size 100 and 90
    // written, n = 20 fails here, before the sink sees the excess.
    if (n > entry_.size - written_) fail(ZIP_ER_INCONS);
    written_ += n;
    if (entry_.crc) crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(buffer_.data()), n);
    sink_(buffer_.first(n));
  }

  void copy(std::span<const std::byte> data) {
    while (!data.empty()) {
      std::size_t n = std::min(data.size(), buffer_.size());
      std::memcpy(buffer_.data(), data.data(), n);
      emit(n);
      data = data.subspan(n);
    }
  }

  void finish() const {
    if (written_ != entry_.size) fail(ZIP_ER_INCONS);
    if (entry_.crc && crc_ != *entry_.crc) fail(ZIP_ER_CRC);
  }

 private:
  std::span<std::byte> buffer_;
  const Sink& sink_;
  const AesEntry& entry_;
  std::uint64_t written_ = 0;
  uLong crc_ = crc32_z(0, nullptr, 0);
};

class Inflater {
 public:
  Inflater() {
    // Negative window bits select raw deflate, as zip entries store it, without zlib's header and
    // checksum.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) fail(ZIP_ER_ZLIB);
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ended() const { return ended_; }

  // `data` is at most one chunk, so its size fits zlib's counters.
  void feed(std::span<const std::byte> data, Output& out) {
    stream_.next_in = const_cast<Bytef*>(bytesOf(data));
    stream_.avail_in = static_cast<uInt>(data.size());
    for (;;) {
      if (ended_) {
        if (stream_.avail_in > 0) fail(ZIP_ER_COMPRESSED_DATA);  // bytes after the stream
        return;
      }
      std::span<std::byte> space = out.space();
      stream_.next_out = reinterpret_cast<Bytef*>(space.data());
      stream_.avail_out = static_cast<uInt>(space.size());
      int code = inflate(&stream_, Z_NO_FLUSH);
      if (code == Z_STREAM_END)
        ended_ = true;
      else if (code != Z_OK && !(code == Z_BUF_ERROR && stream_.avail_in == 0))
        fail(ZIP_ER_COMPRESSED_DATA);
      std::size_t produced = space.size() - stream_.avail_out;
      if (produced > 0) out.emit(produced);
      // A completely filled buffer may mean more output is waiting inside zlib, so the loop runs
      // again even with no input left. If nothing was waiting, inflate returns Z_BUF_ERROR with
      // nothing produced, which is accepted above, and this line returns.
      if (!ended_ && stream_.avail_in == 0 && produced < space.size()) return;  // wants input
    }
  }

 private:
  z_stream stream_{};
  bool ended_ = false;
};

bool validKeySize(int keyBytes) { return keyBytes == 16 || keyBytes == 24 || keyBytes == 32; }

}  // namespace

void readAesEntry(const AesEntry& entry, std::string_view password, const StoredReader& stored,
                  std::span<std::byte> buffer, const Sink& sink) {
  if (!validKeySize(entry.keyBytes)) fail(ZIP_ER_ENCRNOTSUPP);
  if (entry.method != ZIP_CM_STORE && entry.method != ZIP_CM_DEFLATE) fail(ZIP_ER_COMPNOTSUPP);
  if (password.empty()) fail(ZIP_ER_NOPASSWD);
  // The salt is half the key length: 8, 12 or 16 bytes. For AES-256 the overhead is 16 + 2 + 10 =
  // 28 bytes; checking it first keeps the subtraction below from wrapping.
  const std::size_t saltBytes = static_cast<std::size_t>(entry.keyBytes) / 2;
  const std::uint64_t overhead = saltBytes + verifierBytes + codeBytes;
  if (entry.storedSize < overhead) fail(ZIP_ER_INCONS);
  std::uint64_t dataLeft = entry.storedSize - overhead;

  std::array<std::byte, 16 + verifierBytes> header;
  stored(std::span(header).first(saltBytes + verifierBytes));
  const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft, chunkBytes));
  std::optional<CtrCipher> cipher;
  std::optional<Authenticator> authenticator;
  {
    // The scope wipes the derived keys as soon as the cipher and HMAC contexts are set up with
    // them.
    Keys keys(password, std::span(header).first(saltBytes), entry.keyBytes);
    // Two bytes let about one wrong password in 65536 through; the authentication code is what
    // catches those.
    if (CRYPTO_memcmp(keys.verifier(), header.data() + saltBytes, verifierBytes) != 0)
      fail(ZIP_ER_WRONGPASSWD);
    cipher.emplace(keys.aesKey(), entry.keyBytes, chunk);
    authenticator.emplace(keys.macKey(), entry.keyBytes);
  }

  Output out(buffer, sink, entry);
  std::optional<Inflater> inflater;
  if (entry.method == ZIP_CM_DEFLATE) inflater.emplace();
  std::vector<std::byte> data(chunk);
  while (dataLeft > 0) {
    std::span<std::byte> part = std::span(data).first(std::min<std::uint64_t>(dataLeft, chunk));
    stored(part);
    // Must come before apply, which decrypts `part` in place: the code covers the encrypted bytes.
    authenticator->update(part);
    cipher->apply(part);
    if (inflater)
      inflater->feed(part, out);
    else
      out.copy(part);
    dataLeft -= part.size();
  }
  std::array<std::byte, codeBytes> code;
  stored(code);
  // Checked ahead of the stream end, size and CRC, so altered data that got this far is reported
  // as an authentication failure.
  if (!authenticator->matches(code)) throw eng::ZipError("authentication failed");
  // A deflate stream cut short raises no error in feed, which merely waits for more input, so the
  // missing end is caught here.
  if (inflater && !inflater->ended()) fail(ZIP_ER_COMPRESSED_DATA);
  out.finish();
}

}  // namespace platform
