# libFuzzer targets of the record readers: the work-unit header as the run
# builds it, and the signal records as the state file restores them.
foreach(name workunit_header signal_records)
  qvx_add_fuzz(${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp schema)
endforeach()
