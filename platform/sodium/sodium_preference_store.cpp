#include "platform/sodium/sodium_preference_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "engine/files.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr std::array<unsigned char, 5> header = {'S', 'V', 'P', 'F', 1};
constexpr std::size_t nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Changing either cost changes the key: it belongs to the format byte above.
constexpr unsigned long long pwhashOps = 2;
constexpr std::size_t pwhashMemory = 32u << 20;

std::string errnoText() { return std::strerror(errno); }

// The given salt may have any length; Argon2id wants exactly 16 bytes.
std::array<unsigned char, crypto_pwhash_SALTBYTES> pwhashSalt(const std::string& salt) {
  static constexpr char context[] = "sorvik-prefs-v1.";  // 16 bytes: a generichash key
  std::array<unsigned char, crypto_pwhash_SALTBYTES> out{};
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                     reinterpret_cast<const unsigned char*>(context), sizeof context - 1);
  return out;
}

nlohmann::json encode(const eng::PreferenceValues& values) {
  static constexpr const char* tags[] = {"i", "f", "s"};
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : values)
    std::visit([&, &key = key, &value = value](const auto& v) { object[key] = {{tags[value.index()], v}}; }, value);
  return object;
}

// Reads the store's CBOR straight into values: a map of keys to one-entry maps {tag: value}.
// Anything else (an array, a deeper map, an unknown tag, a value of another type) ends the
// read at once, so that no content can nest deep or claim a huge size.
class ValuesReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  eng::PreferenceValues values;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t v) override { return integer(v); }
  bool number_unsigned(number_unsigned_t v) override {
    return v <= std::uint64_t(std::numeric_limits<std::int32_t>::max()) && integer(std::int64_t(v));
  }
  bool number_float(number_float_t v, const string_t&) override { return put("f", static_cast<float>(v)); }
  bool string(string_t& v) override { return put("s", v); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return ++depth_ <= 2 && (depth_ == 1 || !valued_); }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k, valued_ = false;
    else if (tag_) return false;  // a second entry in a tagged value
    else tag_ = k;
    return true;
  }
  bool end_object() override {
    if (depth_-- == 2 && !valued_) return false;
    tag_.reset();
    return true;
  }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool integer(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    return put("i", static_cast<std::int32_t>(v));
  }
  bool put(const char* tag, eng::PreferenceValue v) {
    if (depth_ != 2 || valued_ || tag_ != tag) return false;
    values[key_] = std::move(v);
    valued_ = true;
    return true;
  }

  int depth_ = 0;
  std::string key_;
  std::optional<std::string> tag_;
  bool valued_ = false;
};

// True when `plain` has the store's shape in CBOR's definite-length forms only: a map (maps
// nested at most twice) of text, integers and floats. Walked without recursion before
// nlohmann reads it, because its reader recurses on indefinite-length strings and on
// nesting, and a few kilobytes of either overflow the stack.
bool definiteShape(const Bytes& plain) {
  std::vector<std::uint64_t> left = {1};  // items still to read at each open map, outermost first
  std::size_t at = 0;
  while (!left.empty()) {
    if (left.back() == 0) {
      left.pop_back();
      continue;
    }
    --left.back();
    if (at >= plain.size()) return false;
    const unsigned major = plain[at] >> 5, info = plain[at] & 31;
    ++at;
    if (major == 7) {  // only floats: half, single, double
      if (info < 25 || info > 27) return false;
      at += std::size_t(2) << (info - 25);
      continue;
    }
    if (info > 27) return false;  // indefinite lengths and reserved forms
    std::uint64_t argument = info;
    if (info >= 24) {
      const std::size_t n = std::size_t(1) << (info - 24);
      if (plain.size() - at < n) return false;
      argument = 0;
      for (std::size_t i = 0; i < n; ++i) argument = argument << 8 | plain[at++];
    }
    if (major == 0 || major == 1) continue;
    if (major == 3) {
      if (argument > plain.size() - at) return false;
      at += std::size_t(argument);
    } else if (major == 5) {
      if (left.size() > 2 || argument > (plain.size() - at) / 2) return false;
      left.push_back(argument * 2);
    } else {
      return false;  // byte strings, arrays, tags: never written by this store
    }
  }
  return at == plain.size();
}

std::optional<eng::PreferenceValues> decode(const Bytes& plain) {
  if (!definiteShape(plain)) return std::nullopt;
  ValuesReader reader;
  try {
    if (!nlohmann::json::sax_parse(plain, &reader, nlohmann::json::input_format_t::cbor, true)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return std::move(reader.values);
}

Bytes seal(const std::array<unsigned char, 32>& key, const Bytes& plain) {
  Bytes sealed(header.size() + nonceSize + plain.size() + tagSize);
  std::copy(header.begin(), header.end(), sealed.begin());
  unsigned char* nonce = sealed.data() + header.size();
  randombytes_buf(nonce, nonceSize);
  crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + nonceSize, nullptr, plain.data(), plain.size(), header.data(),
                                             header.size(), nullptr, nonce, key.data());
  return sealed;
}

std::optional<Bytes> unseal(const std::array<unsigned char, 32>& key, const Bytes& sealed) {
  if (sealed.size() < header.size() + nonceSize + tagSize || !std::equal(header.begin(), header.end(), sealed.begin()))
    return std::nullopt;
  const unsigned char* nonce = sealed.data() + header.size();
  const unsigned char* cipher = nonce + nonceSize;
  std::size_t cipherSize = sealed.size() - header.size() - nonceSize;
  Bytes plain(cipherSize - tagSize);
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), nullptr, nullptr, cipher, cipherSize, header.data(),
                                                 header.size(), nonce, key.data()) != 0)
    return std::nullopt;
  return plain;
}

// Far above what the app keeps; anything bigger is not a store of ours.
constexpr off_t maxStoreSize = 16 << 20;

// The whole file, or why it cannot be read: a folder or device where the file should be,
// a read error, or a size no store has.
std::optional<Bytes> readFile(const fs::path& path, std::string* why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot be read: " + errnoText();
    return std::nullopt;
  }
  struct stat st {};
  std::optional<Bytes> bytes;
  if (::fstat(fd, &st) != 0) *why = "cannot be read: " + errnoText();
  else if (!S_ISREG(st.st_mode)) *why = "is not a file";
  else if (st.st_size > maxStoreSize) *why = "is too large to be a store";
  else bytes.emplace(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (bytes && done < bytes->size()) {
    ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = n < 0 ? "cannot be read: " + errnoText() : "changed while it was read";
      bytes.reset();
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return bytes;
}

// Makes a rename or removal in `directory` itself durable.
bool syncDirectory(const fs::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Creates the missing folders, each made durable in its parent, so that a power loss right
// after the first save cannot drop the folder that holds the store.
bool makeDirectories(const fs::path& directory, std::error_code& ec) {
  if (fs::is_directory(directory, ec)) return true;
  fs::path parent = directory.parent_path();
  if (!parent.empty() && parent != directory && !makeDirectories(parent, ec)) return false;
  if (!fs::create_directory(directory, ec) && ec) return false;
  if (!syncDirectory(parent.empty() ? fs::path(".") : parent)) {
    ec = std::error_code(errno, std::generic_category());
    return false;
  }
  return true;
}

fs::path temporaryPath(const fs::path& file) { return fs::path(file) += ".tmp"; }

fs::path freeBrokenPath(const fs::path& file) {
  for (int n = 1;; ++n) {
    fs::path candidate = fs::path(file) += ".broken-" + std::to_string(n);
    std::error_code ec;  // on an error the rename fails and says why
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

}  // namespace

std::vector<unsigned char> SodiumPreferenceStore::encodeValues(const eng::PreferenceValues& values) {
  return nlohmann::json::to_cbor(encode(values));
}

std::optional<eng::PreferenceValues> SodiumPreferenceStore::decodeValues(const std::vector<unsigned char>& plain) {
  return decode(plain);
}

SodiumPreferenceStore::SodiumPreferenceStore(fs::path directory, Log log)
    : directory_(std::move(directory)), log_(std::move(log)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  if (!log_) log_ = [](const std::string&) {};
}

SodiumPreferenceStore::~SodiumPreferenceStore() { sodium_memzero(key_.data(), key_.size()); }

void SodiumPreferenceStore::init(const std::string& password, const std::string& salt) {
  auto saltBytes = pwhashSalt(salt);
  keyed_ = crypto_pwhash(key_.data(), key_.size(), password.data(), password.size(), saltBytes.data(), pwhashOps,
                         pwhashMemory, crypto_pwhash_ALG_ARGON2ID13) == 0;
  initialized_ = true;
  values_.clear();
  if (!keyed_) {
    // Without a key the file must stay untouched: it may be perfectly good.
    log_("preference store: cannot derive the key (out of memory?); values are not kept");
    return;
  }
  load();
}

void SodiumPreferenceStore::load() {
  std::error_code ec;
  fs::remove(temporaryPath(filePath()), ec);  // left by a kill before its rename: never valid
  if (!fs::exists(filePath(), ec) && !ec) return;
  std::string why;
  std::optional<Bytes> sealed = readFile(filePath(), &why);
  if (!sealed) return setAside(why);
  std::optional<Bytes> plain = unseal(key_, *sealed);
  if (!plain) return setAside("cannot be decrypted (damaged, or another password)");
  std::optional<eng::PreferenceValues> values = decodeValues(*plain);
  sodium_memzero(plain->data(), plain->size());
  if (!values) return setAside("cannot be parsed");
  values_ = std::move(*values);
}

void SodiumPreferenceStore::setAside(const std::string& reason) {
  fs::path broken = freeBrokenPath(filePath());
  std::error_code ec;
  fs::rename(filePath(), broken, ec);
  if (ec) {
    log_("preference store: " + filePath().string() + " " + reason + "; cannot move it aside: " + ec.message() +
         "; starting empty");
    return;
  }
  syncDirectory(directory_);
  log_("preference store: " + filePath().string() + " " + reason + "; moved to " + broken.string() +
       "; starting empty");
}

eng::PreferenceValues& SodiumPreferenceStore::opened() {
  if (!initialized_) throw std::logic_error("preference store used before init");
  return values_;
}

void SodiumPreferenceStore::setInt(const std::string& key, std::int32_t value) { opened()[key] = value; }
void SodiumPreferenceStore::setFloat(const std::string& key, float value) { opened()[key] = value; }
void SodiumPreferenceStore::setString(const std::string& key, const std::string& value) { opened()[key] = value; }
std::int32_t SodiumPreferenceStore::getInt(const std::string& key, std::int32_t fallback) {
  return eng::preferenceOr(opened(), key, fallback);
}
float SodiumPreferenceStore::getFloat(const std::string& key, float fallback) {
  return eng::preferenceOr(opened(), key, fallback);
}
std::string SodiumPreferenceStore::getString(const std::string& key, const std::string& fallback) {
  return eng::preferenceOr(opened(), key, fallback);
}
bool SodiumPreferenceStore::hasKey(const std::string& key) { return opened().contains(key); }

void SodiumPreferenceStore::deleteAll() {
  values_.clear();
  std::error_code ec;
  fs::remove(temporaryPath(filePath()), ec);
  fs::remove(filePath(), ec);
  if (ec) {
    log_("preference store: cannot delete " + filePath().string() + ": " + ec.message());
    return;
  }
  syncDirectory(directory_);
}

bool SodiumPreferenceStore::save() {
  const eng::PreferenceValues& values = opened();
  if (!keyed_) {
    log_("preference store: not saved, no key");
    return false;
  }
  std::error_code ec;
  if (!makeDirectories(directory_, ec)) {
    log_("preference store: cannot create " + directory_.string() + ": " + ec.message());
    return false;
  }
  Bytes plain = encodeValues(values);
  Bytes sealed = seal(key_, plain);
  sodium_memzero(plain.data(), plain.size());
  return writeSealed(sealed);
}

bool SodiumPreferenceStore::writeSealed(const Bytes& sealed) {
  eng::AtomicFile out(filePath(), temporaryPath(filePath()), 0600);
  const bool written = out.write(std::span<const std::uint8_t>(sealed.data(), sealed.size())) && out.commit();
  if (!written) log_("preference store: cannot save " + filePath().string() + ": " + out.reason());
  return written;
}

}  // namespace platform
