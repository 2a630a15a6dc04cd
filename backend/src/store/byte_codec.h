// The store's binary building blocks: varints, fixed 64-bit words and length-prefixed
// bytes, written and read back with bounds checks. Stored values and commit-log records
// share them.
#ifndef TESSIV_STORE_BYTE_CODEC_H_
#define TESSIV_STORE_BYTE_CODEC_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessiv::store {

inline void PutVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

inline void PutFixed64(std::string& out, uint64_t v) {
  char buf[8];
  std::memcpy(buf, &v, 8);
  out.append(buf, 8);
}

inline void PutBytes(std::string& out, std::string_view s) {
  PutVarint(out, s.size());
  out.append(s);
}

// Reads what the Put functions wrote; every call fails, rather than reads past the end,
// on input that is cut short.
class ByteReader {
 public:
  explicit ByteReader(std::string_view in) : in_(in) {}
  bool Byte(uint8_t* b) {
    if (pos_ >= in_.size()) return false;
    *b = static_cast<uint8_t>(in_[pos_++]);
    return true;
  }
  bool Varint(uint64_t* v) {
    *v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t b;
      if (!Byte(&b)) return false;
      *v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool Fixed64(uint64_t* v) {
    if (in_.size() - pos_ < 8) return false;
    std::memcpy(v, in_.data() + pos_, 8);
    pos_ += 8;
    return true;
  }
  // The bytes stay in the input.
  bool Bytes(std::string_view* s) {
    uint64_t n;
    if (!Varint(&n) || in_.size() - pos_ < n) return false;
    *s = in_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool Bytes(std::string* s) {
    std::string_view view;
    if (!Bytes(&view)) return false;
    s->assign(view);
    return true;
  }
  bool Done() const { return pos_ == in_.size(); }
  std::size_t Remaining() const { return in_.size() - pos_; }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

}  // namespace tessiv::store

#endif  // TESSIV_STORE_BYTE_CODEC_H_
