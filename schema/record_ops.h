// The one implementation of the record operations that every schema class
// shares. A class supplies only its column list (record.h); these templates
// walk it column by column and treat each column by its kind:
//   long                 integer            double          real
//   qvx::text<N>         text of N          sqlblob<...>    blob
//   sqllist<float|long>  number list        sqllist<R>      record list
//   table_ref<R>         reference          R (value type)  sub-record
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "codec/sql_value_list.h"
#include "codec/sqlblob.h"
#include "codec/xml_encoding.h"
#include "codec/xml_field.h"
#include "codec/xml_indent.h"
#include "codec/xml_tags.h"
#include "schema/columns.h"
#include "schema/record_text.h"

namespace qvx {

// One entry of a class's column list: the member and its column name, which
// is also its XML element name.
template <typename R, typename T>
struct column_desc {
  // A pointer to member holds no data of its own, so one constant column list serves every object
  // of R through rec.*member. For a text column T is the whole array type, which keeps the width
  // available to sizeof.
  T R::*member;
  const char* name;
};

template <typename T>
struct is_sqllist : std::false_type {};
template <typename T>
struct is_sqllist<sqllist<T>> : std::true_type {};

template <typename T>
struct is_table_ref : std::false_type {};
template <typename T>
struct is_table_ref<table_ref<T>> : std::true_type {};

// Text columns are recognized as plain char arrays, so sizeof of the column type is the width N,
// with room for the closing NUL included.
template <typename T>
struct is_text : std::false_type {};
template <std::size_t N>
struct is_text<char[N]> : std::true_type {};

template <typename T>
struct is_blob : std::false_type {};
// Only a blob of unsigned char counts as a blob column; a blob of another element type does not
// match here.
template <>
struct is_blob<sqlblob<unsigned char>> : std::true_type {};

// Its value depends on T, so a static_assert on it fires only when the branch holding it is
// instantiated for a column type. A plain false there could be rejected before any column type is
// known.
template <typename T>
struct dependent_false : std::false_type {};

// The fold over the comma operator calls f strictly from left to right. The SQL text depends on
// this, because its values are matched to columns by position alone.
template <typename Tuple, typename F, std::size_t... I>
void for_each_indexed(const Tuple& t, F&& f, std::index_sequence<I...>) {
  (f(std::get<I>(t), std::integral_constant<std::size_t, I>{}), ...);
}

// Calls f(column, name, is_key) for every column of rec in column order.
template <typename R, typename Rec, typename F>
void for_each_column(Rec& rec, F&& f) {
  constexpr auto cols = R::columns();
  for_each_indexed(
      cols,
      [&](const auto& desc, auto index) {
        // The key is recognized by position: in a keyed class it is the first column, so moving
        // another column to the front of the list makes that one the key. The index arrives as a
        // type, which lets this be a compile-time constant.
        constexpr bool is_key = R::qvx_keyed && decltype(index)::value == 0;
        // is_key is passed as a type rather than a bool so that callbacks can test it with if
        // constexpr and drop code that would not compile for the column's type.
        f(rec.*(desc.member), desc.name, std::integral_constant<bool, is_key>{});
      },
      std::make_index_sequence<std::tuple_size<decltype(cols)>::value>{});
}

// The flags of print and print_xml; value types ignore them.
struct print_flags {
  bool full_subtables;
  bool show_ids;
  bool no_refs;
};

// Holds no state: each operation works on the record passed in. Nested records are handled through
// their own print, parse, print_xml and parse_xml members, so the recursion follows the column
// types.
template <typename R>
struct record_ops {
  // Counts the key of a keyed class too; update_format takes it off again.
  static constexpr std::size_t column_count = std::tuple_size<decltype(R::columns())>::value;

  // ---- construction -------------------------------------------------------

  // The constructors from a value list and from text give the lists and
  // blobs of the class itself x-hex; nested records keep their defaults.
  static void prepare_for_reading(R& rec) {
    for_each_column<R>(rec, [](auto& col, const char*, auto) {
      using C = std::remove_reference_t<decltype(col)>;
      if constexpr (is_sqllist<C>::value || is_blob<C>::value) col.encoding = x_hex;
    });
  }

  // Chooses the form by looking for the tag: text that holds it is read as XML by element name,
  // and all other text as SQL values by position.
  static void read_text(R& rec, const std::string& text, const char* tag) {
    if (xml_has_tag(text, tag)) {
      rec.parse_xml(text, tag);
    } else {
      sql_value_list values(&text, column_count);
      rec.parse(values);
    }
  }

  // ---- XML ------------------------------------------------------------------

  static std::string print_xml(const R& rec, int full_subtables, int show_ids, int no_refs, const char* tag) {
    print_flags flags{full_subtables != 0, show_ids != 0, no_refs != 0};
    // A value type has no key and writes its references in key form, whatever flags the caller
    // gave.
    if (!R::qvx_keyed) flags = print_flags{false, false, false};
    std::string out = xml_indent(0);
    out += '<';
    out += tag;
    out += ">\n";
    // The indent depth is kept by xml_indent between calls, and nested records print at the depth
    // they find. Each step in needs its matching step out, or all later output is shifted.
    xml_indent(2);
    for_each_column<R>(rec, [&](const auto& col, const char* name, auto is_key) {
      using C = std::remove_const_t<std::remove_reference_t<decltype(col)>>;
      // A text key is written whatever show_ids says; only a number key can be left out. The
      // return leaves just this column's callback, so the indent is still restored after the walk.
      if constexpr (decltype(is_key)::value && !is_text<C>::value) {
        if (!flags.show_ids) return;
      }
      write_xml_column(out, col, name, flags);
    });
    xml_indent(-2);
    out += xml_indent(0);
    out += "</";
    out += tag;
    out += ">\n";
    return out;
  }

  // Reads columns by element name, so the order of the children does not matter, and of several
  // children with one name the first is taken.
  static void parse_xml(R& rec, const std::string& text, const char* tag) {
    // child_elements keeps a reference to this string, so it must outlive children and must not be
    // changed while they are in use.
    std::string element;
    // Without the element the record stays wholly untouched; not even its lists are emptied.
    if (!xml_extract_element(text, tag, element)) return;
    child_elements children(element);
    for_each_column<R>(rec, [&](auto& col, const char* name, auto) {
      const child_element* child = children.find(name);
      using C = std::remove_reference_t<decltype(col)>;
      if constexpr (is_sqllist<C>::value) {
        col.clear();  // lists are emptied whether or not their element is there
        if (child) read_xml_list(col, children.text(*child));
      } else {
        // A column other than a list keeps its value when its element is absent, so partial XML
        // updates just the columns it names.
        if (child) read_xml_column(col, children.text(*child), name);
      }
    });
  }

  // ---- SQL value text ---------------------------------------------------------

  static std::string print(const R& rec, int full_subtables, int show_ids, int no_refs) {
    print_flags flags{full_subtables != 0, show_ids != 0, no_refs != 0};
    if (!R::qvx_keyed) flags = print_flags{false, false, false};
    std::string out;
    if (!R::qvx_keyed) out += "ROW(";
    bool first = true;
    for_each_column<R>(rec, [&](const auto& col, const char*, auto is_key) {
      using C = std::remove_const_t<std::remove_reference_t<decltype(col)>>;
      // The comma is written before a column can be skipped, so a skipped key or reference still
      // holds its place. With id 7 left out and a next value of 5, the text begins ",5", and the
      // values after it stay in line with their columns.
      if (!first) out += ',';
      first = false;
      if constexpr (decltype(is_key)::value && !is_text<C>::value) {
        if (!flags.show_ids) return;
      }
      write_sql_column(out, col, flags);
    });
    if (!R::qvx_keyed) out += ')';
    return out;
  }

  static void parse(R& rec, const sql_value_list& values) {
    std::size_t i = 0;
    // One value is taken for each column, the key included, so the text must keep a place for the
    // key. A number column given an empty value is left unchanged by read_sql_number, which is how
    // an id left out by print leaves the target's id alone.
    for_each_column<R>(rec, [&](auto& col, const char*, auto) { read_sql_column(col, values[i++]); });
  }

  static void parse(R& rec, const std::string& text) {
    sql_value_list values(&text, column_count);
    parse(rec, values);
  }

  // ---- placeholder lists ------------------------------------------------------

  static std::string update_format() {
    // The key is not among the updated values: a keyed class of 4 columns gives "?,?,?" here and
    // "?,?,?,?" from insert_format. A value type of 2 columns gives "ROW(?,?)" from both.
    if (R::qvx_keyed) return placeholder_marks(column_count - 1);
    return "ROW(" + placeholder_marks(column_count) + ")";
  }
  static std::string insert_format() {
    if (R::qvx_keyed) return "?," + update_format();
    return update_format();
  }
  static std::string field_marks() { return placeholder_marks(column_count); }

 private:
  // ---- one column, XML ----------------------------------------------------------

  static void open_line(std::string& out, const char* name) {
    // Leaves the start tag open, so that field_line can add its attributes before the closing
    // bracket.
    out += xml_indent(0);
    out += '<';
    out += name;
  }
  static void close_line(std::string& out, const char* name) {
    out += "</";
    out += name;
    out += ">\n";
  }
  static void simple_line(std::string& out, const char* name, const std::string& value) {
    open_line(out, name);
    out += '>';
    out += value;
    close_line(out, name);
  }
  // Raw bytes (8bit, binary) would put NUL and markup bytes into the XML, so
  // that the whole record no longer reads, and x-uuencode writes nothing:
  // number lists in those encodings are written in x-hex instead.
  static int encoding_for_xml(int encoding) {
    return encoding == x_uuencode || encoding == eight_bit || encoding == binary ? x_hex : encoding;
  }

  // An encoded field: the text and the keyword of the encoding it is in.
  static void field_line(std::string& out, const char* name, const std::string& encoded, int encoding) {
    open_line(out, name);
    out += " length=";
    // The length is that of the encoded text, not the number of elements or bytes it stands for.
    out += std::to_string(encoded.size());
    out += " encoding=\"";
    out += xml_encoding_keyword(encoding);
    out += "\">";
    out += encoded;
    close_line(out, name);
  }

  template <typename C>
  static void write_xml_column(std::string& out, const C& col, const char* name, const print_flags& flags) {
    // The types must match exactly: an int or float column is not converted to one of these kinds.
    if constexpr (std::is_same<C, long>::value) {
      simple_line(out, name, integer_text(col));
    } else if constexpr (std::is_same<C, double>::value) {
      simple_line(out, name, real_text(col));
    } else if constexpr (is_text<C>::value) {
      simple_line(out, name, xml_text_value(col, sizeof(C)));
    } else if constexpr (is_sqllist<C>::value) {
      using E = typename C::value_type;
      // An empty list needs no element, because parse_xml empties a list whose element is absent.
      if (col.empty()) return;
      if constexpr (std::is_arithmetic<E>::value) {
        // The same value must go to the encoder and to the encoding keyword, or the reader would
        // decode the text by the wrong rule. The column's own encoding is not changed.
        const int enc = encoding_for_xml(col.encoding);
        field_line(out, name, xml_encode_string(col.data(), col.size(), enc), enc);
      } else {
        // Records are written as their own XML; a list in an encoding that
        // holds no readable records (the byte encodings) is written in
        // x-xml-values instead, so that it reads back.
        int enc = col.encoding == x_csv ? x_csv : x_xml_values;
        open_line(out, name);
        out += ">\n";
        xml_indent(2);
        // The class name given here is the one read_xml_list passes to xml_decode_records, so the
        // two must stay the same for a list to read back.
        out += xml_encode_string(col.data(), col.size(), enc, E::qvx_class_name());
        xml_indent(-2);
        out += xml_indent(0);
        close_line(out, name);
      }
    } else if constexpr (is_blob<C>::value) {
      if (col.empty()) return;
      field_line(out, name, xml_encode_string(col.bytes->data(), col.size(), col.encoding), col.encoding);
    } else if constexpr (is_table_ref<C>::value) {
      if (flags.no_refs) return;
      if (flags.full_subtables) {
        // The last argument can be a plain 0, since a set no_refs has already returned above.
        out += col.record.print_xml(1, flags.show_ids, 0, name);
      } else {
        using T = std::remove_const_t<std::remove_reference_t<decltype(col.record)>>;
        open_line(out, name);
        out += '>';
        // The name of the key element is that of the referenced class's first column, so that
        // column must be its key. key_ref is followed without a test and must point to a key.
        write_xml_key(out, *col.key_ref, std::get<0>(T::columns()).name);
        close_line(out, name);
      }
    } else if constexpr (is_record<C>::value) {
      out += col.print_xml(0, 0, 0, name);
    } else {
      static_assert(dependent_false<C>::value, "unsupported column type");
    }
  }

  // The key element inside a reference's key form, on the reference's line.
  template <typename K>
  static void write_xml_key(std::string& out, const K& key, const char* key_name) {
    out += '<';
    out += key_name;
    out += '>';
    if constexpr (is_text<K>::value)
      out += xml_text_value(key, sizeof(K));
    else
      out += integer_text(key);
    out += "</";
    out += key_name;
    out += '>';
  }

  template <typename C>
  static void read_xml_column(C& col, const std::string& child, const char* name) {
    if constexpr (std::is_same<C, long>::value || std::is_same<C, double>::value) {
      read_xml_number(child, col);
    } else if constexpr (is_text<C>::value) {
      read_xml_text(child, col, sizeof(C));
    } else if constexpr (is_blob<C>::value) {
      read_blob_element(child, col);
    } else if constexpr (is_table_ref<C>::value) {
      // Reads the full form and the key form alike. From the key form the referenced record takes
      // its key; its other columns keep their values, except that its lists are emptied.
      col.record.parse_xml(child, name);
    } else if constexpr (is_record<C>::value) {
      col.parse_xml(child, name);
    } else {
      static_assert(dependent_false<C>::value, "unsupported column type");
    }
  }

  template <typename E>
  static void read_xml_list(sqllist<E>& col, const std::string& child) {
    if constexpr (std::is_arithmetic<E>::value)
      col.elements = xml_read_number_list<E>(child);
    else
      col.elements = xml_decode_records<E>(child, E::qvx_class_name());
  }

  // ---- one column, SQL value text ---------------------------------------------------

  template <typename C>
  static void write_sql_column(std::string& out, const C& col, const print_flags& flags) {
    if constexpr (std::is_same<C, long>::value) {
      out += integer_text(col);
    } else if constexpr (std::is_same<C, double>::value) {
      out += real_text(col);
    } else if constexpr (is_text<C>::value) {
      out += sql_text_value(col, sizeof(C));
    } else if constexpr (is_sqllist<C>::value) {
      using E = typename C::value_type;
      out += "LIST {";
      for (std::size_t i = 0; i < col.size(); ++i) {
        // Commas go between the items only: three numbers give "LIST {1,2,3}" and an empty list
        // gives "LIST {}".
        if (i) out += ',';
        if constexpr (std::is_floating_point<E>::value)
          out += real_text(static_cast<double>(col[i]));
        else if constexpr (std::is_integral<E>::value)
          out += integer_text(col[i]);
        else
          out += col[i].print(0, 0, 0);
      }
      out += '}';
    } else if constexpr (is_blob<C>::value) {
      out += "<BYTE len=";
      // Two characters are counted for each byte, so 3 bytes give len=6; an empty blob gives
      // len=1, not 0.
      out += std::to_string(col.empty() ? std::size_t(1) : 2 * col.size());
      out += '>';
      out += col.print_hex();
    } else if constexpr (is_table_ref<C>::value) {
      // The comma before this column is already written, so the reference leaves an empty place
      // and the later columns keep their positions.
      if (flags.no_refs) return;
      if (flags.full_subtables)
        out += col.record.print(1, flags.show_ids, 0);
      else
        write_sql_key(out, *col.key_ref);
    } else if constexpr (is_record<C>::value) {
      out += col.print(0, 0, 0);
    } else {
      static_assert(dependent_false<C>::value, "unsupported column type");
    }
  }

  template <typename K>
  static void write_sql_key(std::string& out, const K& key) {
    if constexpr (is_text<K>::value)
      out += sql_text_value(key, sizeof(K));
    else
      out += integer_text(key);
  }

  template <typename C>
  static void read_sql_column(C& col, const std::string& value) {
    if constexpr (std::is_same<C, long>::value || std::is_same<C, double>::value) {
      read_sql_number(value, col);
    } else if constexpr (is_text<C>::value) {
      store_text(col, sizeof(C), value.data(), value.size());
    } else if constexpr (is_sqllist<C>::value) {
      using E = typename C::value_type;
      // The old items go first, since the loop below only appends; a value without items leaves
      // the list empty.
      col.clear();
      sql_value_list items(&value, 0);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if constexpr (std::is_arithmetic<E>::value) {
          // The start value matters: read_sql_number leaves its target alone for a blank item, so
          // such an item is stored as 0.
          E v = 0;
          read_sql_number(items[i], v);
          col.push_back(v);
        } else {
          sql_value_list fields(&items[i], 0);
          col.push_back(E(fields));
        }
      }
    } else if constexpr (is_blob<C>::value) {
      // The text is read as x-hex, to match print_hex on the writing side, and the new blob
      // replaces the old one whatever encoding that had.
      col = sqlblob<unsigned char>(value, x_hex);
    } else if constexpr (is_table_ref<C>::value) {
      sql_value_list fields(&value, 0);
      col.record.parse(fields);
    } else if constexpr (is_record<C>::value) {
      sql_value_list fields(&value, 0);
      col.parse(fields);
    } else {
      static_assert(dependent_false<C>::value, "unsupported column type");
    }
  }
};

}  // namespace qvx
