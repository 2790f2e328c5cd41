# Turns the demo's last assignment into one that names an undeclared variable.
file(READ ${FILE} text)
string(REPLACE "\\cal,DemoDone=1" "\\cal,DemoDone=NoSuchVariable+1" broken "${text}")
if(broken STREQUAL text)
  message(FATAL_ERROR "BreakScript: the line to break is not in ${FILE}")
endif()
file(WRITE ${FILE} "${broken}")
