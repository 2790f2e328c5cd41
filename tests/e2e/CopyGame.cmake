# Lays out a fresh copy of the playable demo folder for a test that plays it: the engine, its
# libraries and its data, without the saves and settings a player left in the original.
# cmake -DFROM=<game folder> -DTO=<copy> -P CopyGame.cmake
file(REMOVE_RECURSE ${TO})
file(MAKE_DIRECTORY ${TO}/GameData)
file(COPY ${FROM}/zelvarine ${FROM}/DLL DESTINATION ${TO})
file(GLOB packs ${FROM}/GameData/*.pack)
file(COPY ${packs} ${FROM}/GameData/movie DESTINATION ${TO}/GameData)
