// A small record type with the two operations the record-list codecs use.
#pragma once

#include <string>

#include "codec/number_text.h"
#include "codec/xml_indent.h"
#include "codec/xml_tags.h"
#include "codec/xml_text_codecs.h"

struct point_rec {
  // Points at the object that holds it: the constructors set it to this and assignment leaves it
  // alone. A memberwise copy would carry over the source's address.
  point_rec* self_ref;
  double x = 0;
  long n = 0;

  point_rec() : self_ref(this) {}
  point_rec(double x_, long n_) : self_ref(this), x(x_), n(n_) {}
  point_rec(const point_rec& o) : self_ref(this), x(o.x), n(o.n) {}
  point_rec& operator=(const point_rec& o) {
    x = o.x;
    n = o.n;
    return *this;
  }

  std::string print_xml(int, int, int, const char* tag) const {
    std::string s = xml_indent(0) + "<" + tag + ">\n";
    // The indent level is shared state, so this step needs the matching -2 below, or later output
    // would stay shifted.
    xml_indent(2);
    s += xml_indent(0) + "<x>" + format_general(x, 14) + "</x>\n";
    s += xml_indent(0) + "<n>" + std::to_string(n) + "</n>\n";
    xml_indent(-2);
    s += xml_indent(0) + "</" + tag + ">\n";
    return s;
  }

  // A missing element leaves its field, or the whole record, as it was.
  void parse_xml(const std::string& text, const char* tag) {
    std::string e;
    if (!xml_extract_element(text, tag, e)) return;
    std::string v;
    if (xml_extract_element(e, "x", v)) {
      // Skips the start tag; without a ">", npos + 1 wraps to 0 and reading starts at the
      // beginning.
      const char* p = v.c_str() + v.find('>') + 1;
      read_number(p, v.c_str() + v.size(), x);
    }
    if (xml_extract_element(e, "n", v)) {
      const char* p = v.c_str() + v.find('>') + 1;
      read_number(p, v.c_str() + v.size(), n);
    }
  }
};

template <>
struct xml_record_tag<point_rec> {
  static constexpr const char* value = "point_rec";
};
