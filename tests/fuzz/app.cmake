# libFuzzer targets of the run driver's readers: the whole work unit (header
# and samples, with the search's checks of the header), and the state file.
qvx_add_fuzz(work_unit ${CMAKE_CURRENT_LIST_DIR}/fuzz_work_unit.cpp search wu_gen)
qvx_add_fuzz(state_file ${CMAKE_CURRENT_LIST_DIR}/fuzz_state_file.cpp app)
