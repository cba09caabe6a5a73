// Everything of the field-encoding library in one include.
#pragma once

#include "codec/byte_codecs.h"
#include "codec/char_class.h"
#include "codec/element_bytes.h"
#include "codec/number_text.h"
#include "codec/sql_value_list.h"
#include "codec/sqlblob.h"
#include "codec/sys_util.h"
#include "codec/xml_encoding.h"
#include "codec/xml_field.h"
#include "codec/xml_indent.h"
#include "codec/xml_tags.h"
#include "codec/xml_text_codecs.h"
