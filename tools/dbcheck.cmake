add_executable(dbcheck ${CMAKE_CURRENT_SOURCE_DIR}/dbcheck.cpp)
target_link_libraries(dbcheck PRIVATE recorddb storage)
