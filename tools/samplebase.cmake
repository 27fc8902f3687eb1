# samplegen: the sample module base generator (modules, descriptions, cards,
# bodies and pictures), used by the samplebase command, the storage tests and
# the benchmarks; samplebase: the command that writes a sample module base.
find_package(JPEG REQUIRED)
add_library(samplegen STATIC ${CMAKE_CURRENT_SOURCE_DIR}/samplegen.cpp)
target_include_directories(samplegen PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(samplegen PUBLIC storage foundation PRIVATE JPEG::JPEG)

add_executable(samplebase ${CMAKE_CURRENT_SOURCE_DIR}/samplebase.cpp)
target_link_libraries(samplebase PRIVATE samplegen search)
# The base the tool writes can be searched by words: every module leaves it
# with its names, texts and keyword indexes.
add_test(NAME samplebase_indexes_its_modules
         COMMAND sh -c "d=$(mktemp -d) && '$<TARGET_FILE:samplebase>' \"$d/base\" --docs 20 > \"$d/out\" && grep -q 'indexed, [1-9][0-9]* words of names, [1-9][0-9]* words of texts' \"$d/out\" && test -s \"$d/base/law/indextxt.dct\" && test -s \"$d/base/law/keywords.dct\"; r=$?; rm -rf \"$d\"; exit $r")
