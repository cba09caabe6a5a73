// A byte-array column together with the encoding it is written in.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "codec/xml_encoding.h"

template <typename T>
class sqlblob;

template <>
class sqlblob<unsigned char> {
 public:
  tag_xml_encoding encoding = x_csv;
  // Owned, never shared with another blob, never null.
  std::unique_ptr<std::vector<unsigned char>> bytes;

  explicit sqlblob(tag_xml_encoding enc = x_csv);
  // The string's characters taken one for one as bytes, nothing decoded.
  sqlblob(const std::string& raw, tag_xml_encoding enc);
  sqlblob(const sqlblob& other);
  sqlblob& operator=(const sqlblob& other);
  ~sqlblob() = default;

  std::size_t size() const { return bytes->size(); }
  bool empty() const { return bytes->empty(); }

  // Upper-case hex, two digits per byte, high digit first.
  std::string print_hex() const;
};

// Reads one encoded field (e.g. a record's "pot" element) from the rest of
// the stream: white-space runs become one blank, the content between the
// start tag's ">" and "</" + name is decoded by the keyword after
// "encoding=" (x-xml-entity without one) and replaces the bytes; the blob
// takes that encoding. The length attribute is not read. No ">" after the
// "<" gives empty content; a missing end tag lets the content run to the end.
std::istream& operator>>(std::istream& in, sqlblob<unsigned char>& blob);

// The same reading of one element's text as it stands, white space kept:
// the form a record's XML reader uses, so that content in the encodings for
// which line breaks and blanks are data (base64, base85, x-quorvex,
// quoted-printable, entity and CDATA text) reads back unchanged.
void read_blob_element(const std::string& element, sqlblob<unsigned char>& blob);
