// Temporary bodies until the codecs land.
#include "codec/codec.h"

// These five ignore pointer and count and return an empty string, so the pointer is never
// dereferenced and may even be null.
std::string quoted_printable_encode_bytes(const unsigned char*, std::size_t) { return {}; }
std::string base64_encode_bytes(const unsigned char*, std::size_t) { return {}; }
std::string base85_encode_bytes(const unsigned char*, std::size_t) { return {}; }
std::string x_quorvex_encode_bytes(const unsigned char*, std::size_t) { return {}; }
std::string x_hex_encode_bytes(const unsigned char*, std::size_t) { return {}; }
// The empty vector comes back for every input, so the result alone cannot tell a caller whether
// there was anything to decode.
template <> std::vector<unsigned char> quoted_printable_decode<unsigned char>(const char*, std::size_t) { return {}; }
template <> std::vector<unsigned char> base64_decode<unsigned char>(const char*, std::size_t) { return {}; }
template <> std::vector<unsigned char> base85_decode<unsigned char>(const char*, std::size_t) { return {}; }
template <> std::vector<unsigned char> x_quorvex_decode<unsigned char>(const char*, std::size_t) { return {}; }
template <> std::vector<unsigned char> x_hex_decode<unsigned char>(const char*, std::size_t) { return {}; }
// Both tests answer false for every character, including those in the two alphabets below.
bool is_base64_char(char) { return false; }
bool is_base85_char(char) { return false; }
// 64 characters plus the terminating NUL make 65. The position is the digit value: 'A' is 0, 'a'
// is 26, '0' is 52 and '/' is 63, so the order must not change.
const char base64_alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 85 characters plus the NUL. The lower-case run stops at 'y' (60); 'z' comes near the end with
// value 83, before '_' with 84. None of the characters is a quote, '&', '<' or '>'.
const char base85_alphabet[86] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxy!#$()*+,-./:;=?@^`{|}~z_";

std::string xml_entity_for_char(unsigned char) { return {}; }
// The bool behind the third parameter is not written, so it keeps whatever value the caller gave
// it.
unsigned char xml_entity_to_char(const char*, std::size_t, bool*) { return '&'; }
std::string x_xml_entity_encode_bytes(const unsigned char*, std::size_t) { return {}; }
std::string x_xml_cdata_encode_bytes(const unsigned char*, std::size_t) { return {}; }
// Constructing, adding and finishing all leave the caller's string exactly as it was.
csv_writer::csv_writer(std::string& out) : out_(out), line_start_(0) {}
void csv_writer::add(const std::string&, bool) {}
void csv_writer::finish_empty() {}
std::string csv_encode_chars(const unsigned char*, std::size_t) { return {}; }
std::string csv_encode_chars(const char*, std::size_t) { return {}; }
template <> std::vector<unsigned char> x_xml_entity_decode<unsigned char>(const char*, std::size_t) { return {}; }
template <> std::vector<unsigned char> x_xml_cdata_decode<unsigned char>(const char*, std::size_t) { return {}; }
template <> std::vector<unsigned char> x_xml_values_decode<unsigned char>(const char*, std::size_t) { return {}; }
template <> std::vector<unsigned char> x_csv_decode<unsigned char>(const char*, std::size_t) { return {}; }

// codec/xml_field.cpp defines these same specialisations and list templates, and a program may
// hold only one definition of each, so link one file's set or the other's.
template <> std::vector<unsigned char> xml_decode_string<unsigned char>(const char*, std::size_t, const char*) { return {}; }
// Nothing is thrown here, not even xml_field_missing, so a missing field and an empty one look
// alike to the caller.
template <> std::vector<unsigned char> xml_decode_field<unsigned char>(const std::string&, const char*) { return {}; }
// The list is empty even where the body in codec/xml_field.cpp returns at least one value, so
// callers must check the size before taking the first element.
template <typename T> std::vector<T> read_number_list(const char*, std::size_t) { return {}; }
template <typename T> std::vector<T> xml_decode_numbers(const char*, std::size_t, const char*) { return {}; }
template <typename T> std::vector<T> xml_read_number_list(const std::string&) { return {}; }
// Instantiation needs the template bodies above to be visible already, and only float, double and
// long get code.
template std::vector<float> read_number_list<float>(const char*, std::size_t);
template std::vector<double> read_number_list<double>(const char*, std::size_t);
template std::vector<long> read_number_list<long>(const char*, std::size_t);
template std::vector<float> xml_decode_numbers<float>(const char*, std::size_t, const char*);
template std::vector<double> xml_decode_numbers<double>(const char*, std::size_t, const char*);
template std::vector<long> xml_decode_numbers<long>(const char*, std::size_t, const char*);
template std::vector<float> xml_read_number_list<float>(const std::string&);
template std::vector<double> xml_read_number_list<double>(const std::string&);
template std::vector<long> xml_read_number_list<long>(const std::string&);

// operator[] returns a reference to this object, so it has to outlive every list; a local string
// there would leave the reference dangling.
const std::string empty_sql_value;
sql_value_list::sql_value_list(const std::string*, std::size_t) {}
sql_value_list::sql_value_list(const std::vector<std::string>&) {}
sql_value_list::sql_value_list(const char* const*, int) {}
sql_value_list::sql_value_list(const sql_value_list&, std::int64_t, std::int64_t) {}
sql_value_list::sql_value_list(const sql_value_list&) {}
sql_value_list& sql_value_list::operator=(const sql_value_list&) { return *this; }
const std::string& sql_value_list::operator[](std::size_t) const { return empty_sql_value; }
// Null for every index, unlike operator[], which gives a usable empty string.
const std::string* sql_value_list::element(std::size_t) const { return nullptr; }
// The splitters take their text by non-const reference but remove nothing from it, so a loop that
// runs until the text is used up would not end.
std::vector<std::string> split_sql_values(std::string&) { return {}; }
std::string extract_nested_field(std::string&, char, char) { return {}; }
std::vector<std::string> split_nested_list(std::string&, char, char) { return {}; }
std::vector<std::string> split_row(std::string&) { return {}; }
std::vector<std::string> split_list(std::string&) { return {}; }
std::string extract_byte_field(std::string&) { return {}; }
std::string escape_sql_char(unsigned char) { return {}; }
// The cursor is not advanced; the caller has to move it on.
unsigned char unescape_sql_char(const char*&, const char*) { return 0; }
// Both return an unchanged copy: it's stays it's, with no quote doubled or added.
std::string sql_escape_quotes(const std::string& t) { return t; }
std::string sql_quote_text(const std::string& t) { return t; }

sqlblob<unsigned char>::sqlblob(tag_xml_encoding enc) : encoding(enc), bytes(new std::vector<unsigned char>) {}
// Keeps the encoding but drops the text, so size() is 0 whatever was passed.
sqlblob<unsigned char>::sqlblob(const std::string&, tag_xml_encoding enc) : encoding(enc), bytes(new std::vector<unsigned char>) {}
sqlblob<unsigned char>::sqlblob(const sqlblob& o) : encoding(o.encoding), bytes(new std::vector<unsigned char>(*o.bytes)) {}
sqlblob<unsigned char>& sqlblob<unsigned char>::operator=(const sqlblob&) { return *this; }
std::string sqlblob<unsigned char>::print_hex() const { return {}; }
// Extracts nothing and leaves the stream state alone, so a good stream still tests true
// afterwards.
std::istream& operator>>(std::istream& in, sqlblob<unsigned char>&) { return in; }
