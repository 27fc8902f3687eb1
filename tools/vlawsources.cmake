# vlawsources: the workstation's data-source list with a saved password (see vlawsources.cpp).
add_executable(vlawsources ${CMAKE_CURRENT_SOURCE_DIR}/vlawsources.cpp)
target_link_libraries(vlawsources PRIVATE connect)
