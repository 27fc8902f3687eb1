# samplegen: the sample module base generator (modules, descriptions, cards,
# bodies and pictures), used by the samplebase command, the storage tests and
# the benchmarks; samplebase: the command that writes a sample module base.
find_package(JPEG REQUIRED)
add_library(samplegen STATIC ${CMAKE_CURRENT_SOURCE_DIR}/samplegen.cpp)
target_include_directories(samplegen PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(samplegen PUBLIC storage foundation PRIVATE JPEG::JPEG)

add_executable(samplebase ${CMAKE_CURRENT_SOURCE_DIR}/samplebase.cpp)
target_link_libraries(samplebase PRIVATE samplegen search)
# Its word indexes keep the words' normal forms: the dictionary comes first.
if(TARGET morph_dat)
  add_dependencies(samplebase morph_dat)
endif()
# The base the tool writes can be searched by words: every module leaves it
# with its names, texts and keyword indexes.
add_test(NAME samplebase_indexes_its_modules
         COMMAND sh -c "d=$(mktemp -d) && '$<TARGET_FILE:samplebase>' \"$d/base\" --docs 20 > \"$d/out\" && grep -q 'indexed, [1-9][0-9]* words of names, [1-9][0-9]* words of texts' \"$d/out\" && test -s \"$d/base/law/indextxt.dct\" && test -s \"$d/base/law/keywords.dct\"; r=$?; rm -rf \"$d\"; exit $r")
# --export-text writes each document as a UTF-8 text file without markup,
# named by its number, beside the base of the same documents.
add_test(NAME samplebase_exports_the_documents_as_text
         COMMAND sh -c "d=$(mktemp -d) && '$<TARGET_FILE:samplebase>' \"$d/base\" --docs 5 --export-text \"$d/text\" > \"$d/out\" && test $(find \"$d/text\" -name '*.txt' | wc -l) -eq 5 && f=\"$d/text/law/1/1000.txt\" && iconv -f UTF-8 -t UTF-16 \"$f\" > /dev/null && ! grep -q -e '<P' -e '&nbsp;' -e '<A ' \"$f\" && test \"$(sed -n 2p \"$f\")\" = '' && LC_ALL=C grep -qP '[\\xD0\\xD1][\\x80-\\xBF]' \"$f\"; r=$?; rm -rf \"$d\"; exit $r")
