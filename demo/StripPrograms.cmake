# Strips the debug information from every program and library below DIR (files that begin with
# the ELF magic), keeping it beside the build: DEBUG/<path>.debug, linked from the stripped file
# so that a crash report can be read with it.
# cmake -DDIR=<folder> -DDEBUG=<folder> -DOBJCOPY=<objcopy> -P StripPrograms.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false ${DIR}/*)
foreach(f IN LISTS files)
  if(IS_SYMLINK ${f})
    continue()
  endif()
  file(READ ${f} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  file(RELATIVE_PATH rel ${DIR} ${f})
  set(debug ${DEBUG}/${rel}.debug)
  get_filename_component(folder ${debug} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${f} ${debug} RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    execute_process(COMMAND ${OBJCOPY} --strip-debug --strip-unneeded --add-gnu-debuglink=${debug} ${f}
                    RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "StripPrograms: cannot strip ${f}")
  endif()
endforeach()
