add_executable(replacecrashtrial ${CMAKE_CURRENT_SOURCE_DIR}/replacecrashtrial.cpp)
# The trial harness is shared with the service tests.
target_include_directories(replacecrashtrial PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(replacecrashtrial PRIVATE samplegen service)
