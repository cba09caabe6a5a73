// The bytes of an array of elements as the byte-level encodings see them.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace qvx_detail {

template <typename T, typename = void>
struct has_self_ref : std::false_type {};
template <typename T>
struct has_self_ref<T, std::void_t<decltype(std::declval<const T&>().self_ref)>> : std::true_type {};

}  // namespace qvx_detail

// Numbers are seen as their bytes in memory order. A record is seen as its
// in-memory image with its own-address pointer (self_ref) written as zeros,
// so no encoded text ever carries a memory address.
template <typename T>
class element_bytes {
 public:
  element_bytes(const T* elements, std::size_t count) {
    if constexpr (std::is_arithmetic_v<T>) {
      data_ = reinterpret_cast<const unsigned char*>(elements);
      size_ = count * sizeof(T);
    } else {
      static_assert(qvx_detail::has_self_ref<T>::value,
                    "record types in byte-level encodings need a self_ref member");
      image_.resize(count * sizeof(T));
      for (std::size_t i = 0; i < count; ++i) {
        const T& rec = elements[i];
        const unsigned char* base = reinterpret_cast<const unsigned char*>(&rec);
        char* out = &image_[i * sizeof(T)];
        std::memcpy(out, base, sizeof(T));
        const unsigned char* self = reinterpret_cast<const unsigned char*>(&rec.self_ref);
        std::memset(out + (self - base), 0, sizeof(rec.self_ref));
      }
      data_ = reinterpret_cast<const unsigned char*>(image_.data());
      size_ = image_.size();
    }
  }
  element_bytes(const element_bytes&) = delete;
  element_bytes& operator=(const element_bytes&) = delete;

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::string image_;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};
