# Writes the demo's setup texts with "@INSTALL_SIZE@" replaced by the bytes of the game files
# below GAME, the files its package installs.
file(GLOB_RECURSE files LIST_DIRECTORIES false ${GAME}/*)
set(size 0)
foreach(f IN LISTS files)
  file(SIZE ${f} s)
  math(EXPR size "${size} + ${s}")
endforeach()
file(READ ${IN} text)
string(REPLACE "@INSTALL_SIZE@" "${size}" text "${text}")
file(WRITE ${OUT} "${text}")
