# vlawload: a bounded load run against a document server on loopback (see
# vlawload.cpp).
add_executable(vlawload ${CMAKE_CURRENT_SOURCE_DIR}/vlawload.cpp)
target_link_libraries(vlawload PRIVATE connect)
