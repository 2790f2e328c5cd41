# Lays out a fresh copy of a playable demo folder for a test that plays it: the engines, their
# libraries and the data, without the saves and settings a player left in the original.
# cmake -DFROM=<game folder> -DTO=<copy> -P CopyGame.cmake
file(REMOVE_RECURSE ${TO})
file(MAKE_DIRECTORY ${TO}/GameData)
file(GLOB programs ${FROM}/zelvarine*)
file(COPY ${programs} ${FROM}/DLL DESTINATION ${TO})
file(GLOB packs ${FROM}/GameData/*.pack)
file(COPY ${packs} ${FROM}/GameData/movie DESTINATION ${TO}/GameData)
