add_executable(dbcrashtrial ${CMAKE_CURRENT_SOURCE_DIR}/dbcrashtrial.cpp)
# The trial harness is shared with the engine's tests.
target_include_directories(dbcrashtrial PRIVATE ${PROJECT_SOURCE_DIR}/tests/recorddb ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(dbcrashtrial PRIVATE recorddb)
