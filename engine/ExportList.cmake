# Writes the dynamic list an engine executable exports: the symbols the media library leaves
# undefined, so that it finds the engine's own code and nothing else is exported. (Listing a
# symbol the executable does not define exports nothing.)
# usage: cmake -DNM=nm -DMODULE=zelmedia.so -DOUT=exports.list -P ExportList.cmake
execute_process(COMMAND ${NM} -D --undefined-only --format=just-symbols ${MODULE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the symbols ${MODULE} takes from the engine")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
set(text "{\n")
foreach(symbol IN LISTS symbols)
  # Versioned names come from system libraries, never from the engine.
  if(symbol STREQUAL "" OR symbol MATCHES "@")
    continue()
  endif()
  string(APPEND text "  ${symbol};\n")
endforeach()
string(APPEND text "};\n")
# Rewritten only when it changes, so the engines are not linked again for nothing.
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
