// The numeric fields of a work-unit header that the run uses, judged from
// their text: the record reader takes a value it cannot read as a number
// ("nan", "inf") for 0, and a real too large for a double for infinity, so
// neither can be told from the parsed record alone.
#ifndef QVX_APP_HEADER_NUMBERS_H
#define QVX_APP_HEADER_NUMBERS_H

#include <string>

// `text` is the header element's text as the record was built from it. Why
// a field the run uses spells a value that is not finite ("nan", "inf",
// "infinity", signed or not, in any letter case) or reads as one (a real that
// overflows), naming the field ("swi.subband_base is not finite"); "" when
// none does. Fields are found as the record reader finds them, so the value
// judged is the one the run would get; text without any number still reads
// as 0 and passes.
std::string non_finite_header_field(const std::string& text);

#endif
