# Fails when an object of an AVX2 twin (a "*_avx2.cpp" source) defines a weak
# symbol: an inline function or template instance from a header, built for
# AVX2, that the linker may keep in place of the plain build of the same
# function, which would then stop the program with an illegal instruction on a
# processor without AVX2. Run by CTest with -DOBJECTS=<the search library's
# objects, separated by semicolons> -DNM=<nm>.
set(found "")
foreach(object ${OBJECTS})
  if(object MATCHES "_avx2\\.cpp\\.o(bj)?$")
    execute_process(COMMAND ${NM} -C --defined-only ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "nm failed on ${object}")
    endif()
    string(REGEX MATCHALL "[^\n]* [WVu] [^\n]*" weak "${symbols}")
    foreach(line ${weak})
      string(APPEND found "${object}: ${line}\n")
    endforeach()
    math(EXPR checked "${checked} + 1")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "weak symbols in AVX2 objects:\n${found}")
endif()
message(STATUS "${checked} AVX2 objects define no weak symbols")
