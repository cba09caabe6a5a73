// The numeric fields of a work-unit header that the run uses, judged from
// their text: the record reader takes a value it cannot read as a number
// ("nan", "inf") for 0, a real too large for a double for infinity, and of an
// integer only its leading digits ("1e400" reads 1), so none of these can be
// told from the parsed record alone.
#ifndef QVX_APP_HEADER_NUMBERS_H
#define QVX_APP_HEADER_NUMBERS_H

#include <string>

// `text` is the header element's text as the record was built from it. Why
// a field the run uses cannot be read as the value its text says, naming the
// field; "" when every one can:
// - "... is not finite": the text spells NaN or an infinity ("nan", "inf",
//   "infinity", signed or not, in any letter case), or a real overflows;
// - "... is not a whole number": an integer's text (up to the next "<") is
//   not blanks, an optional sign, decimal digits and blanks ("12.0", "1e3");
// - "... is outside the 64-bit range": an integer's digits do not fit.
// Fields are found as the record reader finds them, so the value judged is
// the one the run would get; text that begins no number at all still reads
// as 0 and passes.
std::string unusable_header_number(const std::string& text);

#endif
