# Leaves the demo's films out of its start script: the opening film and the title's Flash film.
# cmake -DFILE=<StartUp.s> -P WithoutFilms.cmake
file(READ ${FILE} text)
set(cut "${text}")
string(REPLACE "\\sub,@@Opening,self\n" "" cut "${cut}")
string(REPLACE "\\scp,Film\n\\l,\"title.swf\"\n\\pp,20,20\n\\ss,160,120\n\\p\n\\scp\n" "" cut "${cut}")
string(LENGTH "${text}" before)
string(LENGTH "${cut}" after)
math(EXPR removed "${before} - ${after}")
# Both places found: 20 bytes of the opening's call, 55 of the Flash film.
if(NOT removed EQUAL 75)
  message(FATAL_ERROR "WithoutFilms: the film lines are not in ${FILE} as expected (${removed} bytes cut)")
endif()
file(WRITE ${FILE} "${cut}")
