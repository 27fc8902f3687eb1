add_executable(loadcrashtrial ${CMAKE_CURRENT_SOURCE_DIR}/loadcrashtrial.cpp)
# The trial harness is shared with the storage tests.
target_include_directories(loadcrashtrial PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(loadcrashtrial PRIVATE samplegen storage)
