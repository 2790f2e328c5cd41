# Makes the game settings show the start-up settings dialog instead of skipping it.
file(READ ${FILE} text)
string(REPLACE "ConfigStartupSkip=TRUE" "ConfigStartupSkip=FALSE" shown "${text}")
if(shown STREQUAL text)
  message(FATAL_ERROR "ShowStartup: no \"ConfigStartupSkip=TRUE\" in ${FILE}")
endif()
file(WRITE ${FILE} "${shown}")
