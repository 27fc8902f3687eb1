# vlawreq: a command-line request tool for a document server (see vlawreq.cpp).
add_executable(vlawreq ${CMAKE_CURRENT_SOURCE_DIR}/vlawreq.cpp)
target_link_libraries(vlawreq PRIVATE connect)
