# libFuzzer targets of the field-encoding library.
foreach(name decode_field sql_value_list sqlblob
        decode_entity decode_cdata decode_values decode_quoted_printable
        decode_base64 decode_base85 decode_quorvex decode_hex decode_csv)
  qvx_add_fuzz(${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp codec)
endforeach()
