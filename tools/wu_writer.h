// Writes a whole work unit ("work_unit.qvx") from a generator
// configuration: the header element, built on the schema's own records,
// and the data element (or "ascii" lines) holding the samples.
#ifndef QVX_TOOLS_WU_WRITER_H
#define QVX_TOOLS_WU_WRITER_H

#include <string>

#include "schema/workunit.h"
#include "tools/wu_config.h"

// The header record the configuration describes.
workunit_header make_wu_header(const wu_config& config);

// The sample settings of the configuration (count, rate, noise, seed, signals).
wu_sample_config make_sample_config(const wu_config& config);

// The header element as the work unit carries it.
std::string wu_header_text(const workunit_header& header);

// The data element for the given stored bytes:
// "<data length=N encoding=\"keyword\">" encoded text "</data>\n".
// False with a message for a keyword the codec does not know.
bool wu_data_element(const std::string& keyword, const std::vector<unsigned char>& bytes,
                     std::string& element, std::string& error);

// The whole work unit. False with a message when the configuration cannot
// be written (unknown encoding, unsupported bit depth for packed data).
bool make_work_unit(const wu_config& config, std::string& text, std::string& error);

#endif
