// Declaring a schema record class: its column list and nothing else.
//
//   #define QVX_TAPE_COLUMNS(COLUMN) COLUMN(long, id) COLUMN(qvx::text<128>, name) ...
//   struct tape {
//     QVX_KEYED_TABLE(tape, QVX_TAPE_COLUMNS)
//   };
//
// The macro expands the list into the members (in column order, after the
// record header) and into every operation of a schema record, each one a
// call of the shared engine in record_ops.h. See schema/README.md.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "codec/sql_value_list.h"
#include "codec/xml_text_codecs.h"
#include "schema/columns.h"
#include "schema/record_ops.h"

#define QVX_COLUMN_MEMBER_(type, name) type name{};
#define QVX_COLUMN_ENTRY_(type, name) ::qvx::column_desc<qvx_self, type>{&qvx_self::name, #name},

#define QVX_RECORD_(cls, COLUMNS, keyed, header_fields)                                                  \
 public:                                                                                                 \
  using qvx_self = cls;                                                                                  \
  static constexpr bool qvx_keyed = keyed;                                                               \
  static constexpr const char* qvx_class_name() { return #cls; }                                         \
                                                                                                         \
  ::qvx::self_pointer<cls> self_ref;                                                                     \
  header_fields                                                                                          \
  COLUMNS(QVX_COLUMN_MEMBER_)                                                                            \
                                                                                                         \
  static constexpr auto columns() { return std::tuple{COLUMNS(QVX_COLUMN_ENTRY_)}; }                     \
  static constexpr std::size_t column_count() { return std::tuple_size<decltype(columns())>::value; }   \
                                                                                                         \
  cls() {                                                                                                \
    static_assert(!std::is_polymorphic<cls>::value, "schema records have no virtual functions");        \
    assert(static_cast<const void*>(&self_ref) == static_cast<const void*>(this));                      \
  }                                                                                                      \
  explicit cls(const sql_value_list& values) {                                                           \
    ::qvx::record_ops<cls>::prepare_for_reading(*this);                                                  \
    parse(values);                                                                                       \
  }                                                                                                      \
  cls(const std::string& text, const char* tag) {                                                        \
    ::qvx::record_ops<cls>::prepare_for_reading(*this);                                                  \
    ::qvx::record_ops<cls>::read_text(*this, text, tag);                                                 \
  }                                                                                                      \
  void parse(const sql_value_list& values) { ::qvx::record_ops<cls>::parse(*this, values); }             \
  void parse(const std::string& text) { ::qvx::record_ops<cls>::parse(*this, text); }                    \
  void parse_xml(const std::string& text, const char* tag) {                                             \
    ::qvx::record_ops<cls>::parse_xml(*this, text, tag);                                                 \
  }                                                                                                      \
  std::string print(int full_subtables, int show_ids, int no_refs) const {                               \
    return ::qvx::record_ops<cls>::print(*this, full_subtables, show_ids, no_refs);                      \
  }                                                                                                      \
  std::string print_xml(int full_subtables, int show_ids, int no_refs, const char* tag) const {          \
    return ::qvx::record_ops<cls>::print_xml(*this, full_subtables, show_ids, no_refs, tag);             \
  }                                                                                                      \
  static std::string update_format() { return ::qvx::record_ops<cls>::update_format(); }                 \
  static std::string insert_format() { return ::qvx::record_ops<cls>::insert_format(); }                 \
  static std::string field_marks() { return ::qvx::record_ops<cls>::field_marks(); }

// A value type: no key, only self_ref ahead of the columns.
#define QVX_VALUE_TYPE(cls, COLUMNS) QVX_RECORD_(cls, COLUMNS, false, )

// A keyed table: the first column is the key; header_flag and header_number
// follow self_ref.
#define QVX_KEYED_TABLE(cls, COLUMNS) \
  QVX_RECORD_(cls, COLUMNS, true, ::qvx::header_flag_t header_flag; ::qvx::header_number_t header_number;)

// After a value type that stands in record lists: the element name the
// list encoders of the codec give it.
#define QVX_RECORD_LIST_ELEMENT(cls)              \
  template <>                                     \
  struct xml_record_tag<cls> {                    \
    static constexpr const char* value = #cls;    \
  };
