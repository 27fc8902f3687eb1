# loadrun: the load run of the document server (loadrun.h), shared by the
# load tool and the server's load benchmark.
add_library(loadrun STATIC ${CMAKE_CURRENT_SOURCE_DIR}/loadrun.cpp)
target_include_directories(loadrun PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(loadrun PUBLIC connect)
# vlawload: a bounded load run against a document server on loopback (see
# vlawload.cpp).
add_executable(vlawload ${CMAKE_CURRENT_SOURCE_DIR}/vlawload.cpp)
target_link_libraries(vlawload PRIVATE loadrun)
