# samplegen: the sample module base generator (modules, descriptions, cards,
# bodies and pictures), used by the samplebase command, the storage tests and
# the benchmarks; samplebase: the command that writes a sample module base.
find_package(JPEG REQUIRED)
add_library(samplegen STATIC ${CMAKE_CURRENT_SOURCE_DIR}/samplegen.cpp)
target_include_directories(samplegen PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(samplegen PUBLIC storage foundation PRIVATE JPEG::JPEG)

add_executable(samplebase ${CMAKE_CURRENT_SOURCE_DIR}/samplebase.cpp)
target_link_libraries(samplebase PRIVATE samplegen)
