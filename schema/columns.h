// Column types of the schema records and the record header fields.
//
// Each type carries its own copy and assignment rules, so a record class
// gets the right copy constructor and operator= from the compiler:
//   - self_ref names the record that holds it, in every copy;
//   - header_flag / header_number start fresh in every copy, assignment
//     leaves them;
//   - a list copies its encoding when copied, keeps its own when assigned;
//   - a reference copies its record when the two key_ref pointers differ
//     and keeps key_ref aimed at its own record's key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/sqlblob.h"
#include "codec/xml_encoding.h"

namespace qvx {

// A text column of N characters: NUL-terminated, at most N - 1 characters.
// Declared as a plain character array so C string functions apply directly.
template <std::size_t N>
using text = char[N];

// Pointer to the record that holds it. The record macros make it the first
// member of a record without base classes or virtual functions, so it lies
// at the record's own address (checked by every record's default
// constructor); that lets the compiler-generated copy and move constructors
// of a record aim it right.
template <typename R>
class self_pointer {
 public:
  self_pointer() noexcept : p_(reinterpret_cast<R*>(this)) {}
  self_pointer(const self_pointer&) noexcept : self_pointer() {}
  self_pointer& operator=(const self_pointer&) noexcept { return *this; }

  R* get() const noexcept { return p_; }
  operator R*() const noexcept { return p_; }
  R* operator->() const noexcept { return p_; }
  R& operator*() const noexcept { return *p_; }

 private:
  R* p_;
};

// A header value that every constructor sets to Initial and that neither
// copying nor record assignment carries over. Direct assignment of a value
// sets it.
template <typename T, T Initial>
class fresh_value {
 public:
  fresh_value() noexcept = default;
  fresh_value(const fresh_value&) noexcept {}
  fresh_value& operator=(const fresh_value&) noexcept { return *this; }
  fresh_value& operator=(T v) noexcept {
    v_ = v;
    return *this;
  }
  operator T() const noexcept { return v_; }

 private:
  T v_ = Initial;
};

using header_flag_t = fresh_value<bool, false>;
using header_number_t = fresh_value<std::int32_t, -1>;

// A record class is recognised by the constant its record macro declares.
template <typename T, typename = void>
struct is_record : std::false_type {};
template <typename T>
struct is_record<T, std::void_t<decltype(T::qvx_keyed)>> : std::true_type {};

// The key column of a keyed table: its first column.
template <typename R>
constexpr auto key_member() {
  return std::get<0>(R::columns()).member;
}
template <typename R>
using key_type_t = std::remove_reference_t<decltype(std::declval<R&>().*(key_member<R>()))>;

template <typename R>
key_type_t<R>& key_of(R& rec) {
  return rec.*(key_member<R>());
}

}  // namespace qvx

// A list column: the encoding print_xml writes it in, and the owned
// elements (floats, 64-bit integers or value-type records).
template <typename T>
class sqllist {
 public:
  using value_type = T;

  // Number lists start in x-csv, record lists in x-xml-values.
  tag_xml_encoding encoding = std::is_arithmetic<T>::value ? x_csv : x_xml_values;
  std::vector<T> elements;

  sqllist() = default;
  sqllist(const sqllist& o) : encoding(o.encoding), elements(o.elements) {}
  sqllist(sqllist&& o) noexcept : encoding(o.encoding), elements(std::move(o.elements)) {}
  // Assignment takes the elements only; the column keeps its encoding.
  sqllist& operator=(const sqllist& o) {
    if (this != &o) elements = o.elements;
    return *this;
  }
  sqllist& operator=(sqllist&& o) noexcept {
    if (this != &o) elements = std::move(o.elements);
    return *this;
  }

  std::size_t size() const noexcept { return elements.size(); }
  bool empty() const noexcept { return elements.empty(); }
  T& operator[](std::size_t i) { return elements[i]; }
  const T& operator[](std::size_t i) const { return elements[i]; }
  T* data() noexcept { return elements.data(); }
  const T* data() const noexcept { return elements.data(); }
  typename std::vector<T>::iterator begin() noexcept { return elements.begin(); }
  typename std::vector<T>::iterator end() noexcept { return elements.end(); }
  typename std::vector<T>::const_iterator begin() const noexcept { return elements.begin(); }
  typename std::vector<T>::const_iterator end() const noexcept { return elements.end(); }
  void push_back(const T& v) { elements.push_back(v); }
  void clear() noexcept { elements.clear(); }
};

// A reference column: the referenced keyed record held by value, and
// key_ref, which always points at that record's own key.
template <typename T>
class table_ref {
 public:
  using key_type = qvx::key_type_t<T>;

  T record;
  key_type* key_ref;

  table_ref() : key_ref(&qvx::key_of(record)) {}
  table_ref(const table_ref& o) : record(o.record), key_ref(&qvx::key_of(record)) {}
  table_ref(table_ref&& o) : record(std::move(o.record)), key_ref(&qvx::key_of(record)) {}
  table_ref& operator=(const table_ref& o) {
    if (key_ref != o.key_ref) record = o.record;
    return *this;
  }
  table_ref& operator=(table_ref&& o) {
    if (key_ref != o.key_ref) record = std::move(o.record);
    return *this;
  }

  T* operator->() noexcept { return &record; }
  const T* operator->() const noexcept { return &record; }
  T& operator*() noexcept { return record; }
  const T& operator*() const noexcept { return record; }
};
